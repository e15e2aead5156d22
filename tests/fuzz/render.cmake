# The renderer: arbitrary movies decoded and their first frames drawn, video characters
# decoded through the video library included (seeded with ffmpeg-written video movies).
vfp_fuzz_target(render SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_fuzz.cpp INSTRUMENT movie_render movie_video
  DEPS movie_runtime movie_decode Qt6::Gui)
