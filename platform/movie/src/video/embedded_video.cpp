/*
 * Serves the pictures of an embedded video stream by frame number. The constructor turns the frame
 * tags into entries sorted by number and opens one decoder for them. picture() looks up the entry
 * due at a frame, decodes forward to it from the current position or from a key frame, and hands
 * out the last image decoded. Without a decoder it returns null.
 */
#include "movie/video/embedded_video.h"

#include <QtGlobal>
#include <algorithm>

namespace movie::video {
namespace {

// Screen Video packets start with the picture's size. Some writers put the FLV tag's
// frame-type byte before it; a packet whose size matches the stream's only one byte on is
// taken from there.
std::span<const std::uint8_t> screenPacket(const VideoStreamDef& def, std::span<const std::uint8_t> p) {
  auto sizeAt = [&](std::size_t at) {
    if (p.size() < at + 4) return false;
    const unsigned w = (unsigned(p[at] & 15) << 8) | p[at + 1];
    const unsigned h = (unsigned(p[at + 2] & 15) << 8) | p[at + 3];
    return w == def.width && h == def.height;
  };
  return !sizeAt(0) && sizeAt(1) ? p.subspan(1) : p;
}

}  // namespace

EmbeddedVideo::EmbeddedVideo(const VideoStreamDef& def, std::span<const TagRef> frames) : def_(def) {
  const auto codec = static_cast<VideoCodec>(def.codec);
  entries_.reserve(frames.size());
  for (const TagRef& tag : frames) {
    const auto rec = readVideoFrame(tag.body);
    if (!rec) continue;
    Entry e;
    e.frameNum = rec->frameNum;
    e.data = rec->data;
    if (codec == VideoCodec::ScreenVideo || codec == VideoCodec::ScreenVideo2)
      e.data = screenPacket(def, e.data);
    // key has three states: 1, 0, or negative while the packet's bytes do not tell.
    if (const auto key = isKeyFrame(codec, e.data)) e.key = *key ? 1 : 0;
    // A shorter packet means the leading byte was dropped; its high four bits give the frame type,
    // so 0x13 marks a key frame.
    if (e.data.size() < rec->data.size()) e.key = (rec->data[0] >> 4) == 1 ? 1 : 0;  // FLV's type
    if (entries_.empty()) e.key = 1;  // the first picture of a stream has nothing to refer to
    entries_.push_back(e);
  }
  // A stable sort keeps tags with equal numbers in file order, and picture() then aims at the last
  // of them.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.frameNum < b.frameNum; });
  if (def.width > kMaxVideoSide || def.height > kMaxVideoSide) {
    qWarning("Video: stream %u is %ux%u, over the %d pixel limit; not shown", def.id, def.width, def.height,
             kMaxVideoSide);
    return;
  }
  DecoderOptions options;
  options.deblockingOff = def.deblocking == 1;
  decoder_ = FrameDecoder::create(codec, options);
  if (!decoder_) qWarning("Video: stream %u uses codec %u, which is not supported", def.id, def.codec);
}

EmbeddedVideo::~EmbeddedVideo() = default;

const QImage* EmbeddedVideo::picture(std::uint16_t frameNum) {
  decodedLast_ = 0;
  if (!decoder_ || entries_.empty()) return nullptr;
  // The newest entry at or before the frame is wanted: with entries 0, 3 and 7, frame 5 shows
  // entry 3.
  auto it = std::upper_bound(entries_.begin(), entries_.end(), frameNum,
                             [](std::uint16_t n, const Entry& e) { return n < e.frameNum; });
  if (it == entries_.begin()) return nullptr;
  const int target = int(it - entries_.begin()) - 1;
  if (target != current_) {
    int key = target;
    while (key > 0 && entries_[std::size_t(key)].key != 1) --key;
    int start;
    // A key frame lying past the current position is jumped to instead: at 4 with target 9 and a
    // key at 7, decoding starts at 7.
    if (current_ >= 0 && current_ < target && key <= current_) {
      start = current_ + 1;  // playing on: the pictures so far are the references
    } else {
      start = key;
      decoder_->flush();
    }
    // Long runs are spread over calls; asking again for the same frame carries on from current_.
    const int last = std::min(target, start + kMaxDecodesPerRequest - 1);
    for (int i = start; i <= last; ++i) {
      Entry& e = entries_[std::size_t(i)];
      ++decodedLast_;
      std::optional<bool> marked;
      if (e.key >= 0) marked = e.key == 1;
      if (decoder_->decode(e.data, marked)) {
        shown_ = decoder_->image();
        if (e.key < 0) e.key = decoder_->lastWasKey() ? 1 : 0;
      } else if (!warned_) {
        warned_ = true;
        qWarning("Video: frame %u of stream %u does not decode; it is skipped", e.frameNum, def_.id);
      }
      // The position moves on even after a failure, so a bad frame is not retried on every call.
      current_ = i;
    }
  }
  return shown_.isNull() ? nullptr : &shown_;
}

}  // namespace movie::video
