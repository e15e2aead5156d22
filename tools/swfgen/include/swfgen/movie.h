#pragma once
// A builder for whole SWF movies: definitions and timelines written in call order, then
// serialised uncompressed (FWS), zlib (CWS) or LZMA (ZWS).
//
//   swfgen::Movie m(8, 550, 400, 24);            // SWF 8, 550 x 400 px, 24 fps
//   swfgen::Shape box;
//   box.rectangle(0, 0, 2000, 2000, box.solidFill({255, 128, 0}));
//   auto id = m.defineShape(box);
//   m.place(1, id, swfgen::at(swfgen::translate(100, 100)));
//   m.showFrame();
//   m.doAction(swfgen::Actions().stop());
//   m.showFrame();
//   std::vector<uint8_t> swf = m.bytes(swfgen::Compression::Zlib);
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "movie/decode/tag_codes.h"
#include "movie/types.h"
#include "swfgen/actions.h"
#include "swfgen/shape.h"

namespace swfgen {

enum class Compression { None, Zlib, Lzma };

// Matrices in pixels and degrees for convenience; the result is in twips.
movie::Matrix translate(double xPx, double yPx);
movie::Matrix transform(double xPx, double yPx, double scaleX = 1, double scaleY = 1, double rotationDeg = 0);
movie::ColorTransform tint(double rMul, double gMul, double bMul, double aMul = 1, int rAdd = 0, int gAdd = 0,
                           int bAdd = 0, int aAdd = 0);

struct ClipAction {
  std::uint32_t events = 0;  // CLIPEVENTFLAGS as a little-endian integer (Load 0x1, EnterFrame 0x2, ...)
  std::uint8_t keyCode = 0;  // with KeyPress (0x20000)
  Actions actions;
};

// Fields of a PlaceObject2/3; unset ones are left out of the record.
struct Place {
  std::optional<movie::Matrix> matrix;
  std::optional<movie::ColorTransform> cxform;
  std::optional<std::uint16_t> ratio;
  std::optional<std::string> name;
  std::optional<std::uint16_t> clipDepth;
  std::vector<ClipAction> clipActions;
  // Any of these makes it a PlaceObject3.
  std::optional<std::uint8_t> blendMode;
  std::optional<bool> cacheAsBitmap;
  std::vector<std::uint8_t> filterList;  // a raw FILTERLIST (count byte first); empty: none
  std::optional<std::string> className;

  // Chainable setters (designated initialisers warn under -Wextra):
  //   m.place(1, id, swfgen::Place().withMatrix(swfgen::translate(10, 20)).withName("box"));
  Place& withMatrix(const movie::Matrix& m) {
    matrix = m;
    return *this;
  }
  Place& withCxform(const movie::ColorTransform& c) {
    cxform = c;
    return *this;
  }
  Place& withRatio(std::uint16_t r) {
    ratio = r;
    return *this;
  }
  Place& withName(std::string n) {
    name = std::move(n);
    return *this;
  }
  Place& withClipDepth(std::uint16_t d) {
    clipDepth = d;
    return *this;
  }
  Place& withClipAction(std::uint32_t events, Actions a, std::uint8_t keyCode = 0) {
    clipActions.push_back({events, keyCode, std::move(a)});
    return *this;
  }
  Place& withBlendMode(std::uint8_t b) {
    blendMode = b;
    return *this;
  }
  Place& withCacheAsBitmap(bool on = true) {
    cacheAsBitmap = on;
    return *this;
  }
  Place& withFilters(std::vector<std::uint8_t> list) {
    filterList = std::move(list);
    return *this;
  }
  Place& withClassName(std::string n) {
    className = std::move(n);
    return *this;
  }
};

// Shorthands: a Place with just a matrix, or a matrix and a name.
inline Place at(const movie::Matrix& m) { return Place().withMatrix(m); }
inline Place at(const movie::Matrix& m, std::string name) {
  return Place().withMatrix(m).withName(std::move(name));
}

struct SoundInfo {
  bool stop = false;
  bool noMultiple = false;
  std::optional<std::uint32_t> inPoint, outPoint;
  std::optional<std::uint16_t> loops;
  struct Envelope {
    std::uint32_t pos44;
    std::uint16_t left, right;
  };
  std::vector<Envelope> envelope;
};

// The tags of one timeline: the root's and each sprite's.
class Timeline {
 public:
  // The SWF version decides the width of clip-event flags; a sprite gets its movie's.
  explicit Timeline(std::uint8_t version = 8) : version_(version) {}
  virtual ~Timeline() = default;
  Timeline& place(std::uint16_t depth, std::uint16_t characterId, const Place& p = {});
  Timeline& move(std::uint16_t depth, const Place& p);  // modify what is at the depth
  Timeline& replace(std::uint16_t depth, std::uint16_t characterId, const Place& p = {});
  Timeline& placeObject1(std::uint16_t depth, std::uint16_t characterId, const movie::Matrix& m,
                         const std::optional<movie::ColorTransform>& cx = {});
  Timeline& remove(std::uint16_t depth);                              // RemoveObject2
  Timeline& remove1(std::uint16_t depth, std::uint16_t characterId);  // RemoveObject
  Timeline& frameLabel(std::string_view name, bool namedAnchor = false);
  Timeline& doAction(const Actions& a);
  Timeline& doInitAction(std::uint16_t spriteId, const Actions& a);
  Timeline& startSound(std::uint16_t soundId, const SoundInfo& info = {});
  // SoundStreamHead2: format as in DefineSound; samplesPerFrame per channel.
  Timeline& soundStreamHead(std::uint8_t format, std::uint8_t rate, bool is16Bit, bool stereo,
                            std::uint16_t samplesPerFrame, std::int16_t latencySeek = 0);
  Timeline& soundStreamBlock(const std::vector<std::uint8_t>& data);
  Timeline& showFrame(int count = 1);
  Timeline& tag(std::uint16_t code, const std::vector<std::uint8_t>& body, bool forceLong = false);

  int frames() const { return frames_; }  // ShowFrames written so far
  const std::vector<std::uint8_t>& tagBytes() const { return tags_; }

 protected:
  std::uint8_t version_;
  std::vector<std::uint8_t> tags_;
  int frames_ = 0;
  std::vector<std::pair<std::string, int>> labels_;  // name, frame index
};

class Sprite : public Timeline {
 public:
  explicit Sprite(std::uint8_t version = 8) : Timeline(version) {}
};

struct ButtonRecord {
  enum State : std::uint8_t { Up = 1, Over = 2, Down = 4, Hit = 8 };
  std::uint8_t states = Up | Over | Down | Hit;
  std::uint16_t characterId = 0;
  std::uint16_t depth = 1;
  movie::Matrix matrix;
  movie::ColorTransform cxform;  // DefineButton2 only
  std::optional<std::uint8_t> blendMode;

  static ButtonRecord of(std::uint8_t states, std::uint16_t characterId, std::uint16_t depth = 1,
                         const movie::Matrix& matrix = {}) {
    ButtonRecord r;
    r.states = states;
    r.characterId = characterId;
    r.depth = depth;
    r.matrix = matrix;
    return r;
  }
};

struct ButtonCondAction {
  enum Condition : std::uint16_t {
    IdleToOverUp = 0x0001,
    OverUpToIdle = 0x0002,
    OverUpToOverDown = 0x0004,
    OverDownToOverUp = 0x0008 /* release */,
    OverDownToOutDown = 0x0010,
    OutDownToOverDown = 0x0020,
    OutDownToIdle = 0x0040,
    IdleToOverDown = 0x0080,
    OverDownToIdle = 0x0100,
  };
  std::uint16_t conditions = OverDownToOverUp;  // plus key code << 9
  Actions actions;
};

struct Button {
  std::vector<ButtonRecord> records;
  std::vector<ButtonCondAction> actions;  // DefineButton2
  bool trackAsMenu = false;
  // Raw FILTERLISTs (swfgen/effects.h) of the records with the same index; empty: none.
  std::vector<std::vector<std::uint8_t>> recordFilters;
};

struct EditText {
  movie::Rect bounds;  // twips
  std::string variable;
  std::optional<std::string> text;
  std::optional<std::uint16_t> fontId;
  std::optional<std::string> fontClass;  // an ActionScript 3 font class, with or without fontId
  std::uint16_t fontHeight = 240;        // written with fontId or fontClass
  std::optional<movie::Rgba> color;
  std::optional<std::uint16_t> maxLength;
  bool wordWrap = false, multiline = false, password = false, readOnly = false;
  bool autoSize = false, noSelect = false, border = false, wasStatic = false, html = false;
  bool useOutlines = false;
  struct Layout {
    std::uint8_t align = 0;  // 0 left, 1 right, 2 centre, 3 justify
    std::uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
    std::int16_t leading = 0;
  };
  std::optional<Layout> layout;
};

struct Glyph {
  std::uint16_t code = 0;  // character code (UTF-16 unit)
  Shape outline;           // in EM units (1024, or 20480 for DefineFont3); fill index 1
  std::int16_t advance = 0;
  movie::Rect bounds;
};

struct Font {
  std::string name = "_sans";
  bool bold = false, italic = false, smallText = false;
  bool defineFont3 = false;  // DefineFont3 (20480 EM) instead of DefineFont2 (1024 EM)
  std::uint8_t language = 1;
  std::vector<Glyph> glyphs;
  bool layout = true;
  std::uint16_t ascent = 900, descent = 200;
  std::int16_t leading = 0;
};

struct TextRecord {
  std::optional<std::uint16_t> fontId;  // with height
  std::uint16_t height = 240;
  std::optional<movie::Rgba> color;
  std::optional<std::int16_t> x, y;
  std::vector<std::pair<std::uint32_t, std::int32_t>> glyphs;  // glyph index, advance (twips)
};

struct Text {
  movie::Rect bounds;
  movie::Matrix matrix;
  std::vector<TextRecord> records;
  bool rgba = true;  // DefineText2 (RGBA colours) or DefineText
};

// A shape tween: `start` carries the style selections and moves, `end` the same edges in the
// same order at their end positions (its style selections are ignored). Styles come in
// start/end pairs; the style arrays of the two Shapes are not used.
struct MorphShape {
  std::vector<std::pair<FillStyle, FillStyle>> fills;  // solid, gradient (same stop count) or bitmap
  std::vector<std::pair<LineStyle, LineStyle>> lines;  // width and colour of each
  Shape start, end;
};

struct Sound {
  std::uint8_t format = 3;  // 0 raw native, 1 ADPCM, 2 MP3, 3 raw little-endian, 6 Nellymoser
  std::uint8_t rate = 3;    // 0 5.5, 1 11, 2 22, 3 44 kHz
  bool is16Bit = true;
  bool stereo = false;
  std::uint32_t sampleCount = 0;   // per channel
  std::vector<std::uint8_t> data;  // the SoundData as stored (for MP3: SeekSamples first)
};

class Movie : public Timeline {
 public:
  // version, stage size in pixels, frames per second, background (SetBackgroundColor; nullopt: none)
  explicit Movie(std::uint8_t version = 8, int widthPx = 550, int heightPx = 400, double fps = 24,
                 std::optional<movie::Rgba> background = movie::Rgba{255, 255, 255, 255});

  std::uint16_t nextId() { return nextId_++; }  // a fresh character id

  // Definitions; each returns the character id (fresh unless given).
  std::uint16_t defineShape(const Shape& s, int version = 3, std::uint16_t id = 0);
  std::uint16_t defineSprite(const Sprite& s, std::uint16_t id = 0);
  std::uint16_t defineButton2(const Button& b, std::uint16_t id = 0);
  std::uint16_t defineButton(const Button& b, const Actions& onRelease, std::uint16_t id = 0);
  std::uint16_t defineEditText(const EditText& e, std::uint16_t id = 0);
  std::uint16_t defineFont(const Font& f, std::uint16_t id = 0);  // DefineFont2 / DefineFont3
  std::uint16_t defineText(const Text& t, std::uint16_t id = 0);
  std::uint16_t defineSound(const Sound& s, std::uint16_t id = 0);
  std::uint16_t defineMorphShape(const MorphShape& m, std::uint16_t id = 0);  // DefineMorphShape
  // DefineButtonSound: sound ids (0 = none) for OverUpToIdle, IdleToOverUp, OverUpToOverDown,
  // OverDownToOverUp, each started with default sound info.
  // DefineScalingGrid: the centre rectangle (local twips) of a sprite or button.
  Movie& defineScalingGrid(std::uint16_t characterId, const movie::Rect& centre);
  Movie& defineButtonSound(std::uint16_t buttonId, const std::array<std::uint16_t, 4>& sounds);
  // DefineBitsLossless2 format 5 from straight (not premultiplied) RGBA pixels, rows top down.
  std::uint16_t defineBitmap(int width, int height, const std::vector<movie::Rgba>& pixels,
                             std::uint16_t id = 0);
  std::uint16_t defineJpeg2(const std::vector<std::uint8_t>& imageData, std::uint16_t id = 0);
  // Any other definition: the body after the id.
  std::uint16_t defineRaw(std::uint16_t code, const std::vector<std::uint8_t>& bodyAfterId,
                          std::uint16_t id = 0);

  // A scene starting at the current root frame (DefineSceneAndFrameLabelData at the file start).
  Movie& scene(std::string_view name);
  Movie& exportAsset(std::uint16_t id, std::string_view name);
  Movie& protect() {
    tag(movie::tag::Protect, {});
    return *this;
  }
  Movie& metadata(std::string_view xml);
  // FileAttributes flags (written first, SWF 8+ writes it by default with UseNetwork off).
  Movie& fileAttributes(std::uint32_t flags) {
    fileAttributes_ = flags;
    return *this;
  }
  // The header's FrameCount; by default the number of ShowFrames.
  Movie& declaredFrameCount(std::uint16_t n) {
    declaredFrames_ = n;
    return *this;
  }
  // Leave out the End tag (to test lenient readers).
  Movie& omitEnd(bool omit = true) {
    omitEnd_ = omit;
    return *this;
  }

  std::vector<std::uint8_t> bytes(Compression c = Compression::None) const;
  bool save(const std::string& path, Compression c = Compression::None) const;

 private:
  movie::Rect stage_;
  double fps_;
  std::optional<movie::Rgba> background_;
  std::optional<std::uint32_t> fileAttributes_;
  std::optional<std::uint16_t> declaredFrames_;
  bool omitEnd_ = false;
  std::uint16_t nextId_ = 1;
  std::string metadata_;
  std::vector<std::pair<std::string, std::uint32_t>> scenes_;
  std::vector<std::uint8_t> fileBody() const;
};

// A whole file from the bytes after the 8-byte prefix (stage RECT, rate, count, tags), with the
// prefix and the chosen compression: to re-pack movies written by others.
std::vector<std::uint8_t> container(std::uint8_t version, std::span<const std::uint8_t> body, Compression c);

// The demo cartoon the README opens.
Movie demoMovie();
// Two frames holding nearly every structure the writer can write (fuzzing seeds, cross-checks).
Movie kitchenSinkMovie();

}  // namespace swfgen
