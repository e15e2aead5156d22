/*
 * Puts decode statuses into words and gives read access to a decoded movie: labels, top-level
 * tags, timelines by sprite id and a compact tag index. The index keeps one 32-bit header offset
 * per tag and reads code and length again from the movie's bytes on demand. Tags are added to an
 * open frame, closing the frame records its range, and finishing discards what was left open. The
 * per-frame views and their iterators point back into the index, so it has to outlive them.
 */
#include "movie/decode/definition.h"

#include "movie/decode/tag_codes.h"

namespace movie {

const char* describe(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::Ok:
      return "decoded";
    case DecodeStatus::Empty:
      return "the file is empty";
    case DecodeStatus::NotAMovie:
      return "not an SWF movie";
    case DecodeStatus::HeaderTruncated:
      return "the movie header is incomplete";
    case DecodeStatus::TooLarge:
      return "the movie is larger than the decoder accepts";
    case DecodeStatus::CompressedDataDamaged:
      return "the compressed data is damaged";
    case DecodeStatus::CompressedDataTruncated:
      return "the compressed data is cut short";
    case DecodeStatus::TagStreamTruncated:
      return "the tag stream is cut short";
    case DecodeStatus::SpriteDamaged:
      return "a movie clip's tags run past its end";
    case DecodeStatus::TooManyTags:
      return "the movie has more tags than the decoder accepts";
    case DecodeStatus::TooManyFrames:
      return "a timeline has more frames than the decoder accepts";
  }
  // Reached for a value outside the enum's listed cases. Without a default case, compilers can
  // warn when a new status is not handled.
  return "unknown status";
}

namespace {
// Folds A to Z only; other bytes, such as those of UTF-8 letters, must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace

// An exact match anywhere beats an earlier one that differs in case. With labels "Start" and
// "start", the name "start" finds the second and "START" the first. The result points into
// `labels`, or is null when nothing matches.
const FrameLabel* Timeline::findLabel(std::string_view name) const {
  for (const auto& l : labels)
    if (l.name == name) return &l;
  for (const auto& l : labels)
    if (equalsIgnoringAsciiCase(l.name, name)) return &l;
  return nullptr;
}

// Collects tags up to and including the End tag, or up to the first one whose length runs past the
// data. The bodies are views into `bytes`.
std::vector<TagRef> Definition::topLevelTags() const {
  std::vector<TagRef> out;
  const std::size_t size = bytes.size();
  std::size_t pos = header.tagsOffset;
  // The first test keeps `size - pos` from wrapping if the offset lies beyond the data.
  while (pos < size && size - pos >= 2) {
    // The low six bits hold the length and the rest the code: 0x0243 is code 9 with 3 body bytes.
    // A length of 0x3F means that a 32-bit length follows.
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
    if (code == tag::End) break;
  }
  return out;
}

// Id 0 selects the root timeline; an unknown id gives null.
const Timeline* Definition::timeline(std::uint16_t spriteId) const {
  if (spriteId == 0) return &root;
  auto it = sprites.find(spriteId);
  return it == sprites.end() ? nullptr : &it->second;
}

}  // namespace movie

namespace movie {

// ---- the tag index ----------------------------------------------------------------------

std::uint16_t FrameList::code(std::uint32_t entry) const {
  // The rewritten flag shares the entry with the offset and must be masked off before indexing.
  const std::size_t at = entries_[entry] & ~kRewritten;
  return static_cast<std::uint16_t>((bytes_[at] | (bytes_[at + 1] << 8)) >> 6);
}

TagRef FrameList::tag(std::uint32_t entry) const {
  // The decoder checked every header and length against the bytes when it indexed them.
  const std::uint32_t e = entries_[entry];
  std::size_t at = e & ~kRewritten;
  const auto v = static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
  std::size_t length = v & 0x3F;
  at += 2;
  if (length == 0x3F) {
    length = std::size_t(bytes_[at]) | (std::size_t(bytes_[at + 1]) << 8) |
             (std::size_t(bytes_[at + 2]) << 16) | (std::size_t(bytes_[at + 3]) << 24);
    at += 4;
  }
  const auto code = static_cast<std::uint16_t>(v >> 6);
  // Only the body pointer is replaced. Code and length still come from the original header, so a
  // rewritten body must have the original's length.
  if (e & kRewritten) return {code, at, {rewritten_.at(entry), length}};
  return {code, at, bytes_.subspan(at, length)};
}

Frame FrameList::operator[](std::size_t i) const {
  const auto first = starts_[i];
  // A closed frame ends where the next begins, the last one at `open_`. With starts 0 and 4 and
  // `open_` at 7, the frames cover entries 0 to 3 and 4 to 6.
  const auto end = i + 1 < starts_.size() ? starts_[i + 1] : open_;
  return {TagList(this, first, end, TagList::kAll), TagList(this, first, end, 12),
          TagList(this, first, end, 59)};
}

std::size_t FrameList::indexBytes() const {
  // An estimate: the map's share assumes a key, a body pointer and two further pointers per node,
  // plus one pointer per bucket.
  return (entries_.capacity() + starts_.capacity()) * sizeof(std::uint32_t) +
         rewritten_.size() * (sizeof(std::uint32_t) + sizeof(void*) + 2 * sizeof(void*)) +
         rewritten_.bucket_count() * sizeof(void*);
}

void FrameList::addTag(std::size_t headerOffset) {
  entries_.push_back(static_cast<std::uint32_t>(headerOffset));
}

void FrameList::addRewrittenTag(std::size_t headerOffset, const std::uint8_t* body) {
  // The key is the index that the entry is about to take, so this must come before the push. The
  // body is kept as a pointer, and its bytes must outlive the index.
  rewritten_.emplace(static_cast<std::uint32_t>(entries_.size()), body);
  entries_.push_back(static_cast<std::uint32_t>(headerOffset) | kRewritten);
}

void FrameList::endFrame() {
  starts_.push_back(open_);
  open_ = static_cast<std::uint32_t>(entries_.size());
}

// Map records go first: if one stayed behind, a later tag at the same index would keep the stale
// body, because `emplace` does not replace.
void FrameList::dropOpenTags() {
  for (std::size_t e = open_; e < entries_.size(); ++e)
    if (entries_[e] & kRewritten) rewritten_.erase(static_cast<std::uint32_t>(e));
  entries_.resize(open_);
}

void FrameList::finish() {
  dropOpenTags();
  entries_.shrink_to_fit();
  starts_.shrink_to_fit();
}

// ---- views --------------------------------------------------------------------------------

TagList::iterator::iterator(const FrameList* frames, std::uint32_t at, std::uint32_t end, std::uint16_t only)
    : frames_(frames), at_(at), end_(end), only_(only) {
  settle();
}

// Moves to the next entry with the wanted code, or to the end. Construction and increment both
// call it, so an iterator short of the end stands on a match.
void TagList::iterator::settle() {
  if (only_ == kAll) return;
  while (at_ < end_ && frames_->code(at_) != only_) ++at_;
}

TagRef TagList::iterator::operator*() const { return frames_->tag(at_); }

TagList::iterator& TagList::iterator::operator++() {
  ++at_;
  settle();
  return *this;
}

std::size_t TagList::size() const {
  if (only_ == kAll) return end_ - first_;
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

// `i` must be below `size()`. A filtered view walks from its start for each lookup, so iterating
// is cheaper than indexing in a loop.
TagRef TagList::operator[](std::size_t i) const {
  if (only_ == kAll) return frames_->tag(first_ + static_cast<std::uint32_t>(i));
  auto it = begin();
  for (; i > 0; --i) ++it;
  return *it;
}

}  // namespace movie
