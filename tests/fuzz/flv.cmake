# FLV files as NetStream plays them: the tag and script-data readers and the video decoders
# (seeded with ffmpeg-written files of each codec it writes).
vfp_fuzz_target(flv SOURCES ${CMAKE_CURRENT_LIST_DIR}/flv_fuzz.cpp INSTRUMENT movie_video movie_decode
  DEPS Qt6::Gui)
