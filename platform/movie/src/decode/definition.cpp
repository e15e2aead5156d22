#include "movie/decode/definition.h"

namespace movie {

const char* describe(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::Ok: return "decoded";
    case DecodeStatus::Empty: return "the file is empty";
    case DecodeStatus::NotAMovie: return "not an SWF movie";
    case DecodeStatus::HeaderTruncated: return "the movie header is incomplete";
    case DecodeStatus::TooLarge: return "the movie is larger than the decoder accepts";
    case DecodeStatus::CompressedDataDamaged: return "the compressed data is damaged";
    case DecodeStatus::CompressedDataTruncated: return "the compressed data is cut short";
    case DecodeStatus::TagStreamTruncated: return "the tag stream is cut short";
    case DecodeStatus::SpriteDamaged: return "a movie clip's tags run past its end";
    case DecodeStatus::TooManyTags: return "the movie has more tags than the decoder accepts";
    case DecodeStatus::TooManyFrames: return "a timeline has more frames than the decoder accepts";
  }
  return "unknown status";
}

namespace {
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

const FrameLabel* Timeline::findLabel(std::string_view name) const {
  for (const auto& l : labels)
    if (l.name == name) return &l;
  for (const auto& l : labels)
    if (equalsIgnoringAsciiCase(l.name, name)) return &l;
  return nullptr;
}

std::vector<TagRef> Definition::topLevelTags() const {
  std::vector<TagRef> out;
  const std::size_t size = bytes.size();
  std::size_t pos = header.tagsOffset;
  while (pos < size && size - pos >= 2) {
    const auto v = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
    pos += 2;
    std::size_t length = v & 0x3F;
    if (length == 0x3F) {
      if (size - pos < 4) break;
      length = std::size_t(bytes[pos]) | (std::size_t(bytes[pos + 1]) << 8) |
               (std::size_t(bytes[pos + 2]) << 16) | (std::size_t(bytes[pos + 3]) << 24);
      pos += 4;
    }
    if (length > size - pos) break;
    const auto code = static_cast<std::uint16_t>(v >> 6);
    out.push_back({code, pos, std::span<const std::uint8_t>(bytes).subspan(pos, length)});
    pos += length;
    if (code == 0) break;
  }
  return out;
}

const Timeline* Definition::timeline(std::uint16_t spriteId) const {
  if (spriteId == 0) return &root;
  auto it = sprites.find(spriteId);
  return it == sprites.end() ? nullptr : &it->second;
}

}  // namespace movie
