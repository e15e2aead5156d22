#include "movie/decode/decoder.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "decompress.h"
#include "movie/decode/character.h"
#include "movie/decode/tag_codes.h"
#include "movie/reader.h"

namespace movie {
namespace {

enum class Kind { Character, Attachment, JpegTables, FileLevel, Control, Unknown };

Kind kindOf(std::uint16_t code) {
  if (characterKind(code) != CharacterKind::Other) return Kind::Character;
  switch (code) {
    case tag::DefineFontInfo:
    case tag::DefineFontInfo2:
    case tag::DefineFontName:
    case tag::DefineFontAlignZones:
    case tag::CSMTextSettings:
    case tag::DefineButtonCxform:
    case tag::DefineButtonSound:
    case tag::DefineScalingGrid:
      return Kind::Attachment;
    case tag::JPEGTables:
      return Kind::JpegTables;
    case tag::FileAttributes:
    case tag::Metadata:
    case tag::Protect:
    case tag::EnableDebugger:
    case tag::EnableDebugger2:
    case tag::DebugID:
    case tag::ProductInfo:
    case tag::EnableTelemetry:
    case tag::ScriptLimits:
    case tag::DefineSceneAndFrameLabelData:
      return Kind::FileLevel;
    case tag::PlaceObject:
    case tag::RemoveObject:
    case tag::SetBackgroundColor:
    case tag::DoAction:
    case tag::StartSound:
    case tag::SoundStreamHead:
    case tag::SoundStreamBlock:
    case tag::PlaceObject2:
    case tag::RemoveObject2:
    case tag::FrameLabel:
    case tag::SoundStreamHead2:
    case tag::ExportAssets:
    case tag::ImportAssets:
    case tag::DoInitAction:
    case tag::VideoFrame:
    case tag::SetTabIndex:
    case tag::PlaceObject3:
    case tag::ImportAssets2:
    case tag::DoABCDefine:
    case tag::SymbolClass:
    case tag::DoABC:
    case tag::StartSound2:
      return Kind::Control;
    default:
      return Kind::Unknown;
  }
}

// Parses the header fields after the 8-byte prefix. `rest` is the decoded data from offset 8.
bool parseHeaderFields(std::span<const std::uint8_t> rest, MovieHeader& h) {
  Reader r(rest);
  h.frameSize = r.rect();
  h.frameRate = (r.u16()) / 256.0;  // FIXED8, unsigned in practice
  h.frameCount = r.u16();
  if (r.failed()) return false;
  h.tagsOffset = 8 + r.pos();
  return true;
}

struct Prefix {
  MovieHeader header;
  DecodeIssue issue;
};

Prefix readPrefix(std::span<const std::uint8_t> file) {
  Prefix p;
  if (file.empty()) {
    p.issue = {DecodeStatus::Empty, 0, "the file has no bytes"};
    return p;
  }
  auto sig = [&](std::size_t i) { return i < file.size() ? file[i] : 0; };
  const std::uint8_t first = sig(0);
  if ((first != 'F' && first != 'C' && first != 'Z') || (file.size() >= 2 && sig(1) != 'W') ||
      (file.size() >= 3 && sig(2) != 'S')) {
    p.issue = {DecodeStatus::NotAMovie, 0, "the file does not start with FWS, CWS or ZWS"};
    return p;
  }
  if (file.size() < 8) {
    p.issue = {DecodeStatus::HeaderTruncated, file.size(),
               "the file ends after " + std::to_string(file.size()) + " bytes, inside the header"};
    return p;
  }
  MovieHeader& h = p.header;
  h.signature = {static_cast<char>(file[0]), 'W', 'S'};
  h.compression = first == 'F' ? Compression::None : first == 'C' ? Compression::Zlib : Compression::Lzma;
  h.version = file[3];
  h.fileLength = std::uint32_t(file[4]) | (std::uint32_t(file[5]) << 8) | (std::uint32_t(file[6]) << 16) |
                 (std::uint32_t(file[7]) << 24);
  return p;
}

std::size_t declaredBody(const MovieHeader& h) { return h.fileLength > 8 ? h.fileLength - 8 : 0; }

// ZWS keeps a UI32 compressed length at offset 8 and the LZMA properties at 12.
constexpr std::size_t kLzmaPropsOffset = 12;

std::uint16_t idAt(std::span<const std::uint8_t> body, std::size_t at) {
  return static_cast<std::uint16_t>(body[at] | (body[at + 1] << 8));
}

bool isShape(std::uint16_t code) { return characterKind(code) == CharacterKind::Shape; }

// Where the bitmap ids of a DefineShape's bitmap fills are (the first style arrays and those of
// StateNewStyles records); a damaged shape yields what comes before the damage.
std::vector<std::size_t> bitmapIdOffsets(const TagRef& ref) {
  const int v = ref.code == tag::DefineShape    ? 1
                : ref.code == tag::DefineShape2 ? 2
                : ref.code == tag::DefineShape3 ? 3
                                                : 4;
  const std::size_t colour = v >= 3 ? 4 : 3;
  std::vector<std::size_t> out;
  Reader r(ref.body);
  auto fill = [&] {
    const std::uint8_t type = r.u8();
    if (type == 0x00) {
      r.skip(colour);
    } else if (type == 0x10 || type == 0x12 || type == 0x13) {
      r.matrix();
      r.skip((r.u8() & 0x0F) * (1 + colour) + (type == 0x13 ? 2 : 0));
    } else if (type >= 0x40 && type <= 0x43) {
      if (r.remaining() >= 2) out.push_back(r.pos());
      r.u16();
      r.matrix();
    } else {
      r.seek(r.size() + 1);  // unknown fill type: nothing after it can be found
    }
  };
  auto styles = [&] {
    std::size_t n = r.u8();
    if (n == 0xFF && v >= 2) n = r.u16();
    for (std::size_t i = 0; i < n && !r.failed(); ++i) fill();
    n = r.u8();
    if (n == 0xFF && v >= 2) n = r.u16();
    for (std::size_t i = 0; i < n && !r.failed(); ++i) {
      r.u16();  // width
      if (v < 4) {
        r.skip(colour);
        continue;
      }
      const std::uint8_t flags = r.u8();
      r.u8();
      if (((flags >> 4) & 3) == 2) r.u16();  // miter limit
      if (flags & 0x08)
        fill();
      else
        r.skip(4);
    }
  };
  r.u16();
  r.rect();
  if (v == 4) {
    r.rect();
    r.u8();
  }
  styles();
  unsigned fillBits = r.ub(4), lineBits = r.ub(4);
  while (!r.failed()) {
    if (r.ub(1)) {  // edge
      const bool straight = r.ub(1);
      const unsigned n = r.ub(4) + 2;
      unsigned values = 4;
      if (straight) {
        const bool general = r.ub(1);
        if (!general) r.ub(1);  // vertical or horizontal
        values = general ? 2 : 1;
      }
      for (unsigned i = 0; i < values; ++i) r.ub(n);
      continue;
    }
    const unsigned flags = r.ub(5);
    if (flags == 0) break;  // end of shape
    if (flags & 0x01) {
      const unsigned n = r.ub(5);
      r.ub(n);
      r.ub(n);
    }
    if (flags & 0x02) r.ub(fillBits);
    if (flags & 0x04) r.ub(fillBits);
    if (flags & 0x08) r.ub(lineBits);
    if (flags & 0x10) {
      styles();
      fillBits = r.ub(4);
      lineBits = r.ub(4);
    }
  }
  return out;
}

// Where a root place tag or StartSound names its character; npos when it names none.
std::size_t characterIdOffset(const TagRef& ref) {
  constexpr std::size_t none = std::string::npos;
  Reader r(ref.body);
  switch (ref.code) {
    case tag::PlaceObject:
    case tag::StartSound:
      return ref.body.size() >= 2 ? 0 : none;
    case tag::PlaceObject2:
    case tag::PlaceObject3: {
      const std::uint8_t f1 = r.u8();
      const std::uint8_t f2 = ref.code == tag::PlaceObject3 ? r.u8() : 0;
      r.u16();
      if (!(f1 & 0x02)) return none;
      if ((f2 & 0x08) || (f2 & 0x10)) r.cstring();
      return !r.failed() && r.remaining() >= 2 ? r.pos() : none;
    }
    default:
      return none;
  }
}

class TagStreamParser {
 public:
  TagStreamParser(Definition& def, const DecodeLimits& limits) : def_(def), limits_(limits) {}

  void parseRoot() {
    const std::span<const std::uint8_t> all(def_.bytes);
    def_.root.declaredFrameCount = def_.header.frameCount;
    parseStream(all, def_.header.tagsOffset, def_.root, /*sprite=*/false);
    // Labels of DefineSceneAndFrameLabelData add to those of FrameLabel tags, not repeat them.
    for (auto& l : sceneLabels_) {
      const bool known = std::any_of(def_.root.labels.begin(), def_.root.labels.end(),
                                     [&](const FrameLabel& o) { return o.name == l.name; });
      if (!known) def_.root.labels.push_back(std::move(l));
    }
    if (!def_.scenes.empty()) {
      std::sort(def_.scenes.begin(), def_.scenes.end(),
                [](const Scene& a, const Scene& b) { return a.firstFrame < b.firstFrame; });
    }
  }

 private:
  void note(DecodeStatus status, std::size_t offset, std::string detail) {
    if (def_.issue.ok()) def_.issue = {status, offset, std::move(detail)};
  }

  // Parses tags from `start` to the end of `data` (a span of def_.bytes) into `timeline`.
  // Returns false when the stream was cut short (the partial frame is then dropped).
  bool parseStream(std::span<const std::uint8_t> data, std::size_t start, Timeline& timeline, bool sprite) {
    const std::size_t base = static_cast<std::size_t>(data.data() - def_.bytes.data());
    FrameList& frames = timeline.frames;
    frames.setBytes(def_.bytes);
    bool clean = false;
    bool stopped = false;
    std::size_t pos = start;
    while (!stopped) {
      if (pos >= data.size()) {
        // No End tag. A sprite may end so; the main stream is cut short.
        if (sprite) {
          clean = true;
        } else {
          note(DecodeStatus::TagStreamTruncated, base + pos, "the tag stream ends without an End tag");
        }
        break;
      }
      const std::size_t tagStart = pos;
      if (data.size() - pos < 2) {
        cutShort(sprite, base + tagStart, "the tag stream ends inside a tag header");
        break;
      }
      const std::uint16_t codeAndLength = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
      pos += 2;
      const std::uint16_t code = codeAndLength >> 6;
      std::size_t length = codeAndLength & 0x3F;
      if (length == 0x3F) {
        if (data.size() - pos < 4) {
          cutShort(sprite, base + tagStart, "the tag stream ends inside a long tag header");
          break;
        }
        length = std::size_t(data[pos]) | (std::size_t(data[pos + 1]) << 8) |
                 (std::size_t(data[pos + 2]) << 16) | (std::size_t(data[pos + 3]) << 24);
        pos += 4;
      }
      if (length > data.size() - pos) {
        cutShort(sprite, base + tagStart,
                 "tag " + std::to_string(code) + " claims " + std::to_string(length) + " bytes but only " +
                     std::to_string(data.size() - pos) + " remain");
        break;
      }
      if (++tagCount_ > limits_.maxTags) {
        note(DecodeStatus::TooManyTags, base + tagStart,
             "more than " + std::to_string(limits_.maxTags) + " tags");
        tooMany_ = true;
        break;
      }
      const TagRef ref{code, base + pos, data.subspan(pos, length)};
      header_ = base + tagStart;
      pos += length;

      switch (code) {
        case tag::End:
          clean = true;
          stopped = true;
          break;
        case tag::ShowFrame:
          if (frames.size() >= limits_.maxFrames) {
            note(DecodeStatus::TooManyFrames, base + tagStart,
                 "more than " + std::to_string(limits_.maxFrames) + " frames in one timeline");
            frames.dropOpenTags();
            stopped = true;
            break;
          }
          frames.endFrame();
          break;
        default:
          handleTag(ref, timeline, sprite);
          if (tooMany_) stopped = true;
          break;
      }
    }
    if (tooMany_) clean = false;
    const bool partial = frames.openTags() > 0;
    if (clean && partial && frames.size() < limits_.maxFrames) frames.endFrame();
    frames.finish();
    // A label in a frame that was dropped (cut short) would point past the timeline.
    std::erase_if(timeline.labels, [&](const FrameLabel& l) { return l.frame >= frames.size(); });
    if (frames.empty()) frames.endFrame();
    return clean;
  }

  void cutShort(bool sprite, std::size_t offset, std::string detail) {
    note(sprite ? DecodeStatus::SpriteDamaged : DecodeStatus::TagStreamTruncated, offset, std::move(detail));
  }

  void handleTag(const TagRef& ref, Timeline& timeline, bool sprite) {
    const Kind kind = kindOf(ref.code);
    if (sprite && kind != Kind::Control) return;  // definitions belong to the top level only
    if (ref.code == tag::FreeCharacter) {
      if (ref.body.size() >= 2) freed_.insert(idAt(ref.body, 0));
      return;
    }
    switch (kind) {
      case Kind::Character:
        defineCharacter(ref);
        break;
      case Kind::Attachment:
        if (ref.body.size() >= 2) def_.library.attachments[current(idAt(ref.body, 0))].push_back(ref);
        break;
      case Kind::JpegTables:
        if (def_.library.jpegTables.empty()) def_.library.jpegTables = ref.body;
        break;
      case Kind::FileLevel:
        fileLevel(ref);
        break;
      case Kind::Control:
        control(ref, timeline);
        break;
      case Kind::Unknown:
        break;  // skipped by its length
    }
  }

  void defineCharacter(const TagRef& ref) {
    if (ref.body.size() < 2) return;
    const std::uint16_t id = idAt(ref.body, 0);
    std::uint16_t key = id;
    // Id 0 names the root in the display tree, yet video writers define their stream under
    // it: such a stream is filed under an id of its own like a reused one.
    const bool zero = id == 0 && ref.code == tag::DefineVideoStream;
    if (zero || def_.library.characters.contains(id)) {
      const bool again = !zero || current_.contains(0);
      if (again && !freed_.erase(id)) return;  // first definition wins
      if (!reusing_) startReusing();
      key = freshId();
      if (key == 0) return;  // every id is taken: the old definition stays
    }
    freed_.erase(id);
    if (reusing_) {
      bitmapShapes_.erase(id);
      if (isShape(ref.code)) {
        ShapeRefs s{ref, bitmapIdOffsets(ref)};
        if (!s.at.empty()) bitmapShapes_.emplace(id, std::move(s));
      }
    }
    const auto shapeRefs = bitmapShapes_.find(id);
    const bool rename = shapeRefs != bitmapShapes_.end() &&
                        std::any_of(shapeRefs->second.at.begin(), shapeRefs->second.at.end(),
                                    [&](std::size_t at) { return current_.contains(idAt(ref.body, at)); });
    def_.library.characters.emplace(key, rename ? renamed(shapeRefs->second) : ref);
    if (key != id) {
      current_[id] = key;
      // Shapes filled with the bitmap that was reused get a copy naming the new one.
      for (auto& entry : bitmapShapes_) {
        const std::uint16_t shapeId = entry.first;
        const ShapeRefs& s = entry.second;
        const auto names = [&](std::size_t at) { return idAt(s.original.body, at) == id; };
        if (shapeId == id || !std::any_of(s.at.begin(), s.at.end(), names)) continue;
        const std::uint16_t copy = freshId();
        if (copy == 0) break;
        def_.library.characters.emplace(copy, renamed(s));
        current_[shapeId] = copy;
      }
    }
    if (ref.code == tag::DefineSprite) {
      Timeline& t = def_.sprites[key];
      t.declaredFrameCount =
          ref.body.size() >= 4 ? static_cast<std::uint16_t>(ref.body[2] | (ref.body[3] << 8)) : 0;
      parseStream(ref.body, std::min<std::size_t>(4, ref.body.size()), t, /*sprite=*/true);
    }
  }

  // Character ids reused after FreeCharacter, as video writers do (one bitmap id redefined in
  // every frame, filling a shape defined once). Each new definition is filed under an id the
  // file does not define, counted down from 65535, and from its frame on the root timeline's
  // place tags and StartSound name that id; shapes whose bitmap fills name the reused id are
  // copied to name the new one. So every generation is a character of its own, and a seek
  // back finds the old one: the runtime, its snapshots and the renderer's caches by id need
  // no notion of time. Not followed: references from sprites, buttons and texts. Movies that
  // never free an id pay nothing: the bookkeeping starts at the first reuse.
  struct ShapeRefs {
    TagRef original;              // as the file has it, naming file ids
    std::vector<std::size_t> at;  // offsets of its bitmap fill ids
  };

  void startReusing() {
    reusing_ = true;
    taken_.assign(65536, false);
    taken_[0] = true;
    for (const TagRef& t : def_.topLevelTags()) {
      if (kindOf(t.code) == Kind::Character && t.body.size() >= 2) taken_[idAt(t.body, 0)] = true;
    }
    for (const auto& [id, ref] : def_.library.characters) {
      if (!isShape(ref.code)) continue;
      ShapeRefs s{ref, bitmapIdOffsets(ref)};
      if (!s.at.empty()) bitmapShapes_.emplace(id, std::move(s));
    }
  }

  // 0 when the ids are used up.
  std::uint16_t freshId() {
    while (nextFresh_ > 0 && taken_[nextFresh_]) --nextFresh_;
    if (nextFresh_ == 0) return 0;
    taken_[nextFresh_] = true;
    return static_cast<std::uint16_t>(nextFresh_);
  }

  std::uint16_t current(std::uint16_t id) const {
    const auto it = current_.find(id);
    return it == current_.end() ? id : it->second;
  }

  // `ref` with the ids at `at` replaced by their current generations.
  TagRef renamed(const TagRef& ref, std::span<const std::size_t> at) {
    std::vector<std::uint8_t>& body = def_.rewritten.emplace_back(ref.body.begin(), ref.body.end());
    for (std::size_t i : at) {
      const std::uint16_t id = current(idAt(ref.body, i));
      body[i] = static_cast<std::uint8_t>(id & 0xFF);
      body[i + 1] = static_cast<std::uint8_t>(id >> 8);
    }
    return TagRef{ref.code, ref.offset, body};
  }
  TagRef renamed(const ShapeRefs& s) { return renamed(s.original, s.at); }

  void fileLevel(const TagRef& ref) {
    Reader r(ref.body);
    switch (ref.code) {
      case tag::FileAttributes: {
        if (def_.hasFileAttributes) break;
        def_.hasFileAttributes = true;
        const std::uint32_t flags = ref.body.size() >= 4 ? r.u32() : r.u8();
        def_.fileAttributes = flags;
        def_.useNetwork = flags & 0x01;
        if (flags & 0x08) def_.avm2 = true;
        if (flags & 0x10) def_.hasMetadata = true;
        break;
      }
      case tag::Metadata:
        def_.hasMetadata = true;
        if (def_.metadata.empty()) def_.metadata = r.cstring();
        break;
      case tag::ScriptLimits: {
        ScriptLimits limits;
        limits.maxRecursionDepth = r.u16();
        limits.timeoutSeconds = r.u16();
        if (!r.failed()) def_.scriptLimits = limits;
        break;
      }
      case tag::DefineSceneAndFrameLabelData:
        scenesAndLabels(r);
        break;
      default:
        break;  // editor and debugger markers: nothing to keep
    }
  }

  void scenesAndLabels(Reader& r) {
    // Every entry takes at least two bytes, which bounds the counts by the tag length.
    const std::uint32_t scenes = r.encodedU32();
    for (std::uint32_t i = 0; i < scenes && !r.failed() && r.remaining() >= 2; ++i) {
      Scene s;
      s.firstFrame = r.encodedU32();
      s.name = r.cstring();
      if (!r.failed()) def_.scenes.push_back(std::move(s));
    }
    const std::uint32_t labels = r.failed() ? 0 : r.encodedU32();
    for (std::uint32_t i = 0; i < labels && !r.failed() && r.remaining() >= 2; ++i) {
      FrameLabel l;
      l.frame = r.encodedU32();
      l.name = r.cstring();
      if (r.failed()) break;
      sceneLabels_.push_back(std::move(l));
    }
  }

  void control(const TagRef& ref, Timeline& timeline) {
    std::size_t named = std::string::npos;
    if (!current_.empty() && &timeline == &def_.root) named = characterIdOffset(ref);
    if (named != std::string::npos && current_.contains(idAt(ref.body, named))) {
      timeline.frames.addRewrittenTag(header_, renamed(ref, std::span(&named, 1)).body.data());
    } else {
      timeline.frames.addTag(header_);
    }
    Reader r(ref.body);
    switch (ref.code) {
      case tag::FrameLabel: {
        FrameLabel l;
        l.name = r.cstring();
        l.frame = static_cast<std::uint32_t>(timeline.frames.size());
        l.namedAnchor = r.remaining() > 0 && r.u8() == 1;
        timeline.labels.push_back(std::move(l));
        break;
      }
      case tag::SetBackgroundColor:
        if (!def_.hasBackground && ref.body.size() >= 3) {
          def_.background = r.rgb();
          def_.hasBackground = true;
        }
        break;
      case tag::ExportAssets: {
        const std::uint16_t count = r.u16();
        for (std::uint32_t i = 0; i < count && !r.failed(); ++i) {
          const std::uint16_t id = r.u16();
          std::string name = r.cstring();
          if (!r.failed()) def_.exports.emplace(std::move(name), current(id));
        }
        break;
      }
      case tag::DoABC:
      case tag::DoABCDefine:
        def_.avm2 = true;
        break;
      case tag::VideoFrame:
        if (ref.body.size() >= 4) {
          auto& frames = def_.library.videoFrames[current(idAt(ref.body, 0))];
          if (frames.size() < CharacterLibrary::kMaxVideoFramesPerStream) frames.push_back(ref);
        }
        break;
      default:
        break;
    }
  }

  Definition& def_;
  const DecodeLimits& limits_;
  std::size_t tagCount_ = 0;
  std::size_t header_ = 0;  // where the tag being handled starts
  bool tooMany_ = false;
  std::vector<FrameLabel> sceneLabels_;
  std::unordered_set<std::uint16_t> freed_;  // freed since their last definition
  bool reusing_ = false;
  std::vector<bool> taken_;  // ids defined by the file or given out
  std::size_t nextFresh_ = 65535;
  std::unordered_map<std::uint16_t, std::uint16_t> current_;   // file id -> its newest character
  std::unordered_map<std::uint16_t, ShapeRefs> bitmapShapes_;  // shapes with bitmap fills, by file id
};

}  // namespace

HeaderResult readHeader(std::span<const std::uint8_t> file) {
  HeaderResult result;
  Prefix p = readPrefix(file);
  if (!p.issue.ok()) {
    result.issue = std::move(p.issue);
    return result;
  }
  // The RECT takes at most 17 bytes, rate and count 4 more.
  constexpr std::size_t kHeaderRest = 21;
  std::vector<std::uint8_t> rest;
  std::span<const std::uint8_t> fields;
  if (p.header.compression == Compression::None) {
    fields = file.subspan(8);
  } else {
    const std::size_t want = std::min(kHeaderRest, declaredBody(p.header));
    detail::InflateOutcome o;
    if (p.header.compression == Compression::Zlib) {
      o = detail::inflateZlib(file.subspan(8), want, rest);
    } else if (file.size() > kLzmaPropsOffset) {
      o = detail::inflateLzma(file.subspan(kLzmaPropsOffset), want, rest);
    }
    if (o.status == DecodeStatus::CompressedDataDamaged) {
      result.issue = {o.status, 8 + o.inputOffset, o.detail};
      return result;
    }
    fields = rest;
  }
  if (!parseHeaderFields(fields, p.header)) {
    result.issue = {DecodeStatus::HeaderTruncated, 8,
                    "the file ends inside the stage size, frame rate or frame count"};
    return result;
  }
  result.header = p.header;
  return result;
}

DecodeResult decode(std::span<const std::uint8_t> file, const DecodeLimits& asked) {
  DecodeLimits limits = asked;
  // The tag index keeps offsets in 31 bits.
  limits.maxDecodedBytes = std::min<std::size_t>(limits.maxDecodedBytes, 0x7FFFFFFF);
  DecodeResult result;
  Prefix p = readPrefix(file);
  if (!p.issue.ok()) {
    result.issue = std::move(p.issue);
    return result;
  }
  auto def = std::make_shared<Definition>();
  def->header = p.header;
  def->library.version = p.header.version;

  if (p.header.compression == Compression::None) {
    if (file.size() > limits.maxDecodedBytes) {
      result.issue = {DecodeStatus::TooLarge, 0,
                      "the file has " + std::to_string(file.size()) + " bytes, more than the " +
                          std::to_string(limits.maxDecodedBytes) + " accepted"};
      return result;
    }
    def->bytes.assign(file.begin(), file.end());
  } else {
    if (p.header.fileLength > limits.maxDecodedBytes) {
      result.issue = {DecodeStatus::TooLarge, 4,
                      "the movie declares " + std::to_string(p.header.fileLength) +
                          " decoded bytes, more than the " + std::to_string(limits.maxDecodedBytes) +
                          " accepted"};
      return result;
    }
    def->bytes.assign(file.begin(), file.begin() + 8);
    detail::InflateOutcome o;
    if (p.header.compression == Compression::Zlib) {
      o = detail::inflateZlib(file.subspan(8), declaredBody(p.header), def->bytes);
    } else if (file.size() > kLzmaPropsOffset) {
      o = detail::inflateLzma(file.subspan(kLzmaPropsOffset), declaredBody(p.header), def->bytes);
    } else {
      o = {DecodeStatus::CompressedDataTruncated, file.size(), "the LZMA header is incomplete"};
    }
    const std::size_t inputBase = p.header.compression == Compression::Zlib ? 8 : kLzmaPropsOffset;
    if (o.status != DecodeStatus::Ok) def->issue = {o.status, inputBase + o.inputOffset, o.detail};
  }
  if (!parseHeaderFields(std::span<const std::uint8_t>(def->bytes).subspan(8), def->header)) {
    result.issue = def->issue.ok()
                       ? DecodeIssue{DecodeStatus::HeaderTruncated, 8,
                                     "the file ends inside the stage size, frame rate or frame count"}
                       : DecodeIssue{DecodeStatus::HeaderTruncated, def->issue.offset, def->issue.detail};
    return result;
  }
  TagStreamParser(*def, limits).parseRoot();
  result.issue = def->issue;
  result.movie = std::move(def);
  return result;
}

}  // namespace movie
