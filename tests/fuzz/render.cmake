# The renderer: arbitrary movies decoded and their first frames drawn.
vfp_fuzz_target(render SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_fuzz.cpp INSTRUMENT movie_render
  DEPS movie_runtime movie_decode Qt6::Gui)
