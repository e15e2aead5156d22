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

const Timeline* Definition::timeline(std::uint16_t spriteId) const {
  if (spriteId == 0) return &root;
  auto it = sprites.find(spriteId);
  return it == sprites.end() ? nullptr : &it->second;
}

}  // namespace movie
