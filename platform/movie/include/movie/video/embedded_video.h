#pragma once
// A movie's embedded video stream (DefineVideoStream and its VideoFrame tags): the picture
// for any frame number, decoded from the last key frame before it when the playhead jumps
// (a seek backwards, or forwards past a key frame), frame by frame when it plays on.
#include <QImage>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "movie/decode/video_records.h"
#include "movie/library.h"
#include "movie/video/frame_decoder.h"

namespace movie::video {

class EmbeddedVideo {
 public:
  // `frames`: the stream's VideoFrame tags in file order; their bytes must outlive this.
  EmbeddedVideo(const VideoStreamDef& def, std::span<const TagRef> frames);
  ~EmbeddedVideo();
  EmbeddedVideo(const EmbeddedVideo&) = delete;
  EmbeddedVideo& operator=(const EmbeddedVideo&) = delete;

  // The picture of the last VideoFrame whose FrameNum is at most `frameNum` (the placing
  // Ratio). Null when there is none yet, the codec is unknown or nothing decodes.
  const QImage* picture(std::uint16_t frameNum);

  const VideoStreamDef& definition() const { return def_; }
  int decodedLastRequest() const { return decodedLast_; }  // packets fed by the last call

 private:
  struct Entry {
    std::uint16_t frameNum = 0;
    std::span<const std::uint8_t> data;
    std::int8_t key = -1;  // 1 key, 0 not, -1 not known until decoded
  };
  VideoStreamDef def_;
  std::vector<Entry> entries_;  // by FrameNum, file order among equal numbers
  std::unique_ptr<FrameDecoder> decoder_;
  int current_ = -1;  // the entry last fed to the decoder
  QImage shown_;
  int decodedLast_ = 0;
  bool warned_ = false;
};

}  // namespace movie::video
