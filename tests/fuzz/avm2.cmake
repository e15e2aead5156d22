# The ABC parser and its checks, then the ActionScript 3 engine running what passed them.
vfp_fuzz_target(avm2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/avm2_fuzz.cpp INSTRUMENT movie_runtime
  DEPS movie_decode Qt6::Core)
target_include_directories(fuzz_avm2 PRIVATE ${CMAKE_SOURCE_DIR}/platform/movie/src/runtime)
