#pragma once
// A decoded movie: the header, the decoded file bytes, the dictionary of characters and the
// timelines as lists of frames. Everything that points into the file (TagRef::body, the
// library's spans) points into `bytes`, which the Definition owns; keep the Definition alive
// (it is handed out as a shared_ptr) as long as any span is in use. Not copyable, so the spans
// can never end up pointing into a copy that has gone away.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "movie/library.h"
#include "movie/types.h"

namespace movie {

enum class Compression : std::uint8_t {
  None,  // "FWS"
  Zlib,  // "CWS": everything after byte 8 is one zlib stream
  Lzma,  // "ZWS": everything after byte 8 is LZMA with a small custom header
};

struct MovieHeader {
  std::array<char, 3> signature{'F', 'W', 'S'};
  Compression compression = Compression::None;
  std::uint8_t version = 0;
  std::uint32_t fileLength = 0;  // as stored: the decoded length including the 8-byte prefix
  Rect frameSize;                // stage bounds in twips
  double frameRate = 0;          // frames per second as stored; 0 occurs in the wild
  std::uint16_t frameCount = 0;  // as stored; the ShowFrame tags may say otherwise
  std::size_t tagsOffset = 0;    // offset of the first tag in the decoded file
};

// What went wrong while decoding. Fatal statuses leave no movie; the others come with a movie
// that holds everything up to the damage.
enum class DecodeStatus : std::uint8_t {
  Ok,                       // the whole file decoded cleanly
  Empty,                    // fatal: no bytes at all
  NotAMovie,                // fatal: the signature is not FWS, CWS or ZWS
  HeaderTruncated,          // fatal: the file ends inside the header (prefix, RECT, rate, count)
  TooLarge,                 // fatal: the file or its declared decoded length exceeds
                            //   DecodeLimits::maxDecodedBytes; refused before allocating
  CompressedDataDamaged,    // the zlib or LZMA data is corrupt at `offset` (compressed-file
                            //   offset); what inflated before it is kept
  CompressedDataTruncated,  // the compressed data ends before FileLength bytes came out
  TagStreamTruncated,       // the tag stream ends inside a tag header or a tag body (that tag
                            //   and its unfinished frame are dropped), or without the End tag
  SpriteDamaged,            // a DefineSprite's inner tag stream runs past the sprite's body;
                            //   the sprite keeps its frames before that point
  TooManyTags,              // more tags than DecodeLimits::maxTags; tags after the limit dropped
  TooManyFrames,            // a timeline has more frames than DecodeLimits::maxFrames; later
                            //   frames dropped
};

// Short English description of a status, for logs and test output.
const char* describe(DecodeStatus status);

struct DecodeIssue {
  DecodeStatus status = DecodeStatus::Ok;
  std::size_t offset = 0;  // byte offset of the problem: in the decoded file for tag problems,
                           // in the file as given for header and compression problems
  std::string detail;      // one English sentence with the figures involved
  bool ok() const { return status == DecodeStatus::Ok; }
  bool fatal() const {
    return status == DecodeStatus::Empty || status == DecodeStatus::NotAMovie ||
           status == DecodeStatus::HeaderTruncated || status == DecodeStatus::TooLarge;
  }
};

struct FrameLabel {
  std::string name;          // bytes as stored (UTF-8 from SWF 6, legacy code page before)
  std::uint32_t frame = 0;   // 0-based frame index
  bool namedAnchor = false;  // FrameLabel with NamedAnchorFlag = 1
};

class FrameList;

// Tags of one frame, or those of one code among them, as a view of the timeline's index that
// hands out TagRefs by value. Valid while its Definition lives.
class TagList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TagRef;
    using difference_type = std::ptrdiff_t;
    using reference = TagRef;
    using pointer = void;
    iterator() = default;
    TagRef operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    friend class TagList;
    iterator(const FrameList* frames, std::uint32_t at, std::uint32_t end, std::uint16_t only);
    void settle();
    const FrameList* frames_ = nullptr;
    std::uint32_t at_ = 0, end_ = 0;
    std::uint16_t only_ = kAll;
  };
  static constexpr std::uint16_t kAll = 0xFFFF;

  TagList() = default;
  iterator begin() const { return {frames_, first_, end_, only_}; }
  iterator end() const { return {frames_, end_, end_, only_}; }
  bool empty() const { return begin() == end(); }
  std::size_t size() const;
  TagRef operator[](std::size_t i) const;  // i < size()
  operator std::vector<TagRef>() const { return {begin(), end()}; }

 private:
  friend class FrameList;
  TagList(const FrameList* frames, std::uint32_t first, std::uint32_t end, std::uint16_t only)
      : frames_(frames), first_(first), end_(end), only_(only) {}
  const FrameList* frames_ = nullptr;
  std::uint32_t first_ = 0, end_ = 0;
  std::uint16_t only_ = kAll;
};

// One frame: the control tags from after the previous ShowFrame up to this frame's ShowFrame,
// in file order. `tags` holds every one of them (PlaceObject*, RemoveObject*, StartSound*,
// SoundStreamHead*, SoundStreamBlock, FrameLabel, DoAction, DoInitAction, SetBackgroundColor,
// ExportAssets, ImportAssets*, SetTabIndex, VideoFrame, SymbolClass, DoABC, StartSound2),
// except ShowFrame and End and the file-level markers (FileAttributes, Metadata, Protect,
// EnableDebugger*, DebugID, ProductInfo, EnableTelemetry, ScriptLimits,
// DefineSceneAndFrameLabelData), which are decoded into the Definition. Tags of unknown codes
// are skipped by their length. `actions` and `initActions` are the DoAction / DoInitAction
// tags of `tags` for the script engine. Inside sprites only these control tags count; a
// definition found there is skipped. A view, handed out by value by its FrameList.
struct Frame {
  TagList tags;
  TagList actions;      // DoAction bodies: ACTIONRECORDs up to 0x00
  TagList initActions;  // DoInitAction bodies: sprite id UI16, then ACTIONRECORDs
};

// A timeline's frames over a compact index of its tags: four bytes a tag (where its header
// is in the decoded file; code, length and body are read from there) and four a frame, so that
// a movie of millions of tags takes little more memory than its bytes. Tags whose body the
// decoder rewrote (renamed character ids) point at that body instead.
class FrameList {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Frame;
    using difference_type = std::ptrdiff_t;
    using reference = Frame;
    using pointer = void;
    iterator() = default;
    Frame operator*() const { return (*list_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    friend class FrameList;
    iterator(const FrameList* list, std::size_t i) : list_(list), i_(i) {}
    const FrameList* list_ = nullptr;
    std::size_t i_ = 0;
  };

  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  Frame operator[](std::size_t i) const;  // i < size()
  Frame front() const { return (*this)[0]; }
  Frame back() const { return (*this)[size() - 1]; }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

  std::size_t tagCount() const { return open_; }  // tags of the frames, all together
  std::size_t indexBytes() const;                 // memory the index holds

  // Building, for the decoder. `bytes` is the decoded file every header offset points into;
  // offsets must stay below 2^31.
  void setBytes(std::span<const std::uint8_t> bytes) { bytes_ = bytes; }
  void addTag(std::size_t headerOffset);
  void addRewrittenTag(std::size_t headerOffset, const std::uint8_t* body);
  std::size_t openTags() const { return entries_.size() - open_; }
  void endFrame();      // the tags added since the last frame make a frame
  void dropOpenTags();  // the tags added since the last frame go
  void finish();        // drops open tags and gives back spare capacity

  TagRef tag(std::uint32_t entry) const;
  std::uint16_t code(std::uint32_t entry) const;

 private:
  static constexpr std::uint32_t kRewritten = 0x80000000u;
  std::span<const std::uint8_t> bytes_;
  std::vector<std::uint32_t> entries_;  // header offsets; kRewritten: the body is elsewhere
  std::vector<std::uint32_t> starts_;   // each frame's first entry
  std::uint32_t open_ = 0;              // first entry of no frame yet
  std::unordered_map<std::uint32_t, const std::uint8_t*> rewritten_;  // entry -> body
};

struct Timeline {
  std::uint16_t declaredFrameCount = 0;  // the header's / DefineSprite's FrameCount field
  // The frames the tags make; this, not declaredFrameCount, is what plays. Tags after the
  // last ShowFrame make one more frame when the stream ends cleanly; a timeline is never
  // empty (a file without frames gets one empty frame).
  FrameList frames;
  std::vector<FrameLabel> labels;  // file order

  std::size_t frameCount() const { return frames.size(); }
  // The label's frame: an exact match first, then one that differs only in ASCII case
  // (scripts before SWF 7 ignore case). Null when there is none.
  const FrameLabel* findLabel(std::string_view name) const;
};

struct Scene {
  std::string name;
  std::uint32_t firstFrame = 0;  // 0-based frame index of the root timeline
};

struct ScriptLimits {
  std::uint16_t maxRecursionDepth = 256;
  std::uint16_t timeoutSeconds = 15;
};

class Definition {
 public:
  Definition() = default;
  Definition(const Definition&) = delete;
  Definition& operator=(const Definition&) = delete;
  Definition(Definition&&) = default;
  Definition& operator=(Definition&&) = default;

  MovieHeader header;
  // The decoded file: the 8-byte prefix (signature as stored) followed by the uncompressed
  // body. TagRef offsets are offsets into this.
  std::vector<std::uint8_t> bytes;
  // Tag bodies the decoder wrote itself, with character ids renamed (a character id reused
  // after FreeCharacter: see the decoder); TagRef bodies point here or into `bytes`. A deque,
  // so a body never moves.
  std::deque<std::vector<std::uint8_t>> rewritten;
  CharacterLibrary library;  // DefineSprite bodies are in it too; their timelines are below
  Timeline root;
  std::unordered_map<std::uint16_t, Timeline> sprites;  // by sprite character id
  std::vector<Scene> scenes;                            // DefineSceneAndFrameLabelData; empty when absent

  Rgba background{255, 255, 255, 255};  // the first SetBackgroundColor; white when absent
  bool hasBackground = false;

  bool hasFileAttributes = false;
  std::uint32_t fileAttributes = 0;  // the FileAttributes flags as a little-endian UI32
  bool useNetwork = false;           // FileAttributes UseNetwork
  bool avm2 = false;                 // FileAttributes ActionScript3, or DoABC / DoABCDefine seen
  bool hasMetadata = false;          // FileAttributes HasMetadata, or a Metadata tag
  std::string metadata;              // the Metadata tag's XML, when present
  std::optional<ScriptLimits> scriptLimits;
  std::unordered_map<std::string, std::uint16_t> exports;  // ExportAssets: name -> id

  // Every top-level tag in file order, ShowFrame, End and unknown codes included (not the
  // tags inside sprites), up to the End tag or the first tag cut short: for tools and
  // cross-checks. Scanned from `bytes` on each call, so decoding does not pay for it.
  std::vector<TagRef> topLevelTags() const;

  DecodeIssue issue;  // Ok, or the first problem met (the movie holds what came before it)

  // The timeline of a sprite, or the root for id 0; null for an unknown id.
  const Timeline* timeline(std::uint16_t spriteId) const;
};

}  // namespace movie
