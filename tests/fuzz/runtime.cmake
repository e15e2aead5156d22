# The AVM1 script engine and the timeline behind it, fed arbitrary action bytes.
vfp_fuzz_target(avm1 SOURCES ${CMAKE_CURRENT_LIST_DIR}/avm1_fuzz.cpp INSTRUMENT movie_runtime
  DEPS movie_decode Qt6::Core)
