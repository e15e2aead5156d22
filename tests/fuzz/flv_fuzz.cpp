// Arbitrary bytes as an FLV file that a NetStream plays: delivered in two pieces as a download
// would, then played, sought, paused and drawn, so that the tag reader, the script-data reader
// and the video decoders all see the junk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/decode/flv.h"
#include "movie/video/flv_stream.h"

namespace {

volatile std::size_t sink;

void readRecords(std::span<const std::uint8_t> file) {
  const auto header = movie::flv::readHeader(file);
  if (!header) return;
  const auto read = movie::flv::readTags(file, header->dataOffset, 4096);
  std::size_t n = 0;
  for (const auto& tag : read.tags) {
    if (auto a = movie::flv::audioData(tag.body)) n += a->data.size();
    if (auto v = movie::flv::videoData(tag.body)) n += v->packet.size();
  }
  sink = n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  readRecords(file);

  movie::video::FlvStream stream;
  const std::size_t split = size ? data[size - 1] % (size + 1) : 0;
  if (!stream.append(data, split, size)) return 0;
  stream.advance(40);
  if (const QImage* p = stream.picture()) sink = static_cast<std::size_t>(p->width());
  stream.append(data + split, size - split, size);
  for (int i = 0; i < 8; ++i) {
    stream.advance(100);
    sink = stream.takeAudio(200).size();
    if (const QImage* p = stream.picture()) sink = static_cast<std::size_t>(p->height());
  }
  stream.seek(stream.duration() / 2);
  stream.advance(40);
  stream.picture();
  stream.pause(true);
  stream.pause(false);
  stream.seek(0);
  stream.picture();
  sink = stream.takeEvents().size() + static_cast<std::size_t>(stream.videoWidth());
  stream.close();
  return 0;
}
