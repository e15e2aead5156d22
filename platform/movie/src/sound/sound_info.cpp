/*
 * Unpacks a sound-start record whose leading flag byte decides which optional fields follow, in
 * fixed order.
 */
#include "movie/sound/sound_info.h"

#include "movie/reader.h"

namespace movie::sound {

std::optional<SoundInfo> parseSoundInfo(std::span<const std::uint8_t> data) {
  SoundInfo info;
  // An empty record is valid and yields the defaults.
  if (data.empty()) return info;
  Reader r(data);
  const std::uint8_t flags = r.u8();
  info.syncStop = flags & 0x20;
  info.noMultiple = flags & 0x10;
  if (flags & 0x01) info.inPoint = r.u32();
  if (flags & 0x02) info.outPoint = r.u32();
  if (flags & 0x04) info.loops = r.u16();
  // A stored count of 0 becomes one pass.
  if (info.loops == 0) info.loops = 1;
  if (flags & 0x08) {
    const unsigned n = r.u8();
    info.envelope.reserve(n);
    for (unsigned i = 0; i < n && !r.failed(); ++i) {
      EnvelopePoint p;
      p.pos44 = r.u32();
      p.left = r.u16();
      p.right = r.u16();
      info.envelope.push_back(p);
    }
  }
  // A record cut short anywhere is rejected whole.
  if (r.failed()) return std::nullopt;
  return info;
}

}  // namespace movie::sound
