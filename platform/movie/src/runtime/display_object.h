#pragma once
// The live display tree: what a timeline placed (or a script created) and what the renderer
// draws through DisplayNode. Parents own their children; everything else refers to a display
// object weakly, because a timeline may remove it at any frame.
#include <array>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "movie/decode/definition.h"
#include "movie/display_node.h"
#include "button_def.h"
#include "place_record.h"

namespace movie::avm1 {
class Object;
class HeapCharge;
}  // namespace movie::avm1

namespace movie::rt {

// The script engine's handles on a node, opaque to the tree: the engine makes them and alone
// looks inside. The object scripts see for a clip (its timeline variables, handlers), and what
// a clip's drawing costs on the engine's heap (given back when the drawing goes).
using ScriptVars = std::shared_ptr<avm1::Object>;
using ScriptCharge = std::shared_ptr<avm1::HeapCharge>;

class MovieClip;

// Script-created instances live above the timeline's depths.
constexpr int kScriptDepthBase = 16384;

// What the timeline says stands at one depth after some frame.
struct PlaceState {
  std::uint16_t characterId = 0;
  std::size_t placedBy = 0;  // offset of the tag that created the instance: its identity
  Matrix matrix;
  ColorTransform cxform;
  std::uint16_t ratio = 0;
  std::string name;
  std::uint16_t clipDepth = 0;
  bool visible = true;
  FilterList filters;
  BlendMode blendMode = BlendMode::Normal;
  bool cacheAsBitmap = false;
  std::span<const std::uint8_t> clipActions;
};
using DepthState = std::map<int, PlaceState>;

// What the drawing API made in one clip, and the pen that makes it.
class DrawingLayer : public DisplayNode {
 public:
  std::uint16_t characterId() const override { return 0; }
  std::uint16_t depth() const override { return 0; }
  const Matrix& matrix() const override { return identity_; }
  const ColorTransform& colorTransform() const override { return plain_; }
  std::uint16_t ratio() const override { return 0; }
  std::uint16_t clipDepth() const override { return 0; }
  bool visible() const override { return true; }
  std::size_t childCount() const override { return 0; }
  const DisplayNode* child(std::size_t) const override { return nullptr; }
  const std::string* editText() const override { return nullptr; }
  const Drawing* drawing() const override { return &content; }

  Drawing content;
  std::size_t segments = 0;            // in all paths
  std::optional<DrawingLine> line;     // the line style; none: edges are not stroked
  int fillPath = -1, strokePath = -1;  // open paths in content.paths
  double penX = 0, penY = 0, fillStartX = 0, fillStartY = 0;
  std::optional<Rect> bounds;  // of every point drawn, widened by the lines
  std::size_t counted = 0;     // its bytes, as drawingChanged last measured them
  ScriptCharge charge;         // what the drawing counts on the ActionScript 1/2 heap
  DrawingLayer() = default;
  DrawingLayer(const DrawingLayer&) = delete;
  DrawingLayer& operator=(const DrawingLayer&) = delete;

 private:
  Matrix identity_;
  ColorTransform plain_;
};

class DisplayObject : public DisplayNode, public std::enable_shared_from_this<DisplayObject> {
 public:
  enum class Kind { Leaf, Clip, Button, Text };
  explicit DisplayObject(Kind k) : kind(k) {}

  std::uint16_t characterId() const override { return characterCleared ? 0 : charId; }
  std::uint16_t depth() const override {
    return static_cast<std::uint16_t>(depthValue < 0 ? 0 : depthValue > 65535 ? 65535 : depthValue);
  }
  // A scrollRect shifts what the node shows by the box's corner.
  const Matrix& matrix() const override {
    if (!scrollValue) return matrixValue;
    shownMatrix_ =
        Matrix{1, 0, 0, 1, -double(scrollValue->xmin), -double(scrollValue->ymin)}.then(matrixValue);
    return shownMatrix_;
  }
  const Rect* scrollRect() const override { return scrollValue ? &*scrollValue : nullptr; }
  const ColorTransform& colorTransform() const override { return cxformValue; }
  std::uint16_t ratio() const override { return ratioValue; }
  std::uint16_t clipDepth() const override { return clipDepthValue; }
  // A clip that masks another by script is not drawn itself.
  bool visible() const override { return visibleValue && masking == 0; }
  const DisplayNode* mask(Matrix& toParent) const override;
  // A shape the timeline placed shows what ActionScript 3 drew on it as its one child.
  std::size_t childCount() const override { return leafDrawing ? 1 : 0; }
  const DisplayNode* child(std::size_t i) const override { return i == 0 ? leafDrawing.get() : nullptr; }
  const std::string* editText() const override { return nullptr; }
  const FilterList* filters() const override { return filtersValue.empty() ? nullptr : &filtersValue; }
  BlendMode blendMode() const override { return blendValue; }
  bool cacheAsBitmap() const override { return cacheValue; }
  const Rect* scale9Grid() const override { return scale9Value ? &*scale9Value : nullptr; }
  const BitmapPixels* bitmapPixels() const override { return pixels.get(); }
  bool bitmapSmoothing() const override { return smoothing; }

  MovieClip* asClip();
  const MovieClip* asClip() const;

  const Kind kind;
  std::uint16_t charId = 0;
  int depthValue = 0;
  Matrix matrixValue;
  ColorTransform cxformValue;
  std::uint16_t ratioValue = 0;
  std::uint16_t clipDepthValue = 0;
  bool visibleValue = true;
  FilterList filtersValue;
  BlendMode blendValue = BlendMode::Normal;
  bool cacheValue = false;
  std::optional<Rect> scale9Value;             // set by a script
  std::shared_ptr<const BitmapPixels> pixels;  // attachBitmap of a script's BitmapData
  bool smoothing = false;                      // ActionScript 3's Bitmap.smoothing
  std::weak_ptr<DisplayObject> maskValue;      // setMask
  int masking = 0;                             // clips this one masks
  std::string name;                 // change through rt::setName, so that the parent's name index follows
  std::string indexedAs;            // the key the parent's name index holds it under
  DisplayObject* parent = nullptr;  // owner; null for the root and removed objects
  bool removed = false;

  // Timeline bookkeeping.
  bool timelineOwned = true;
  std::size_t placedBy = 0;
  bool scriptMoved = false;    // a script set the transform: the timeline no longer moves it
  bool scriptColored = false;  // likewise for the colour transform
  bool scriptEffects = false;  // likewise for filters, blend and bitmap caching
  std::vector<ClipAction> clipActions;
  std::uint32_t clipEvents = 0;  // union of clipActions' events

  ScriptVars vars;          // made by the AVM1 engine when a script first reaches the node
  std::weak_ptr<void> as3;  // the ActionScript 3 object of this node, when one was made
  // ActionScript 3 has heard that this node joined its parent (ADDED): timeline placements
  // are told once, at the next display sync.
  bool as3Announced = false;
  // ActionScript 3's graphics on a shape the timeline placed: drawn over its character, which
  // graphics.clear() takes away (the timeline still knows the node by `charId`).
  std::unique_ptr<DrawingLayer> leafDrawing;
  bool characterCleared = false;
  // ActionScript 3's scrollRect (twips), Sprite.hitArea, and the hand cursor of buttonMode.
  std::optional<Rect> scrollValue;
  std::weak_ptr<DisplayObject> hitAreaValue;
  bool buttonMode = false, useHandCursor = true;
  bool mouseEnabled = true, mouseChildren = true;  // ActionScript 3's say over mouse targets
  // A Video object's NetStream (attachVideo): shown instead of the embedded frames.
  std::shared_ptr<VideoSource> attachedVideo;
  VideoSource* videoSource() const override { return attachedVideo.get(); }

  // Mouse state of buttons and of clips with button events.
  enum class MouseState { Idle, OverUp, OverDown, OutDown };
  MouseState mouseState = MouseState::Idle;

 private:
  mutable Matrix shownMatrix_;
};

class MovieClip : public DisplayObject {
 public:
  MovieClip() : DisplayObject(Kind::Clip) {}
  // The drawing, when there is one, comes first: under everything the clip holds.
  std::size_t childCount() const override { return children.size() + (drawingLayer ? 1 : 0); }
  const DisplayNode* child(std::size_t i) const override {
    if (drawingLayer) {
      if (i == 0) return drawingLayer.get();
      --i;
    }
    return i < children.size() ? children[i].get() : nullptr;
  }
  std::unique_ptr<DrawingLayer> drawingLayer;

  std::shared_ptr<DisplayObject> childAt(int depth) const;
  // The child of that name with the lowest depth, through an index: scripts look names up at
  // every variable read, and a movie may make thousands of children.
  std::shared_ptr<DisplayObject> childNamed(const std::string& n, bool foldCase) const;
  void insert(std::shared_ptr<DisplayObject> obj);  // keeps depth order; replaces same depth
  std::shared_ptr<DisplayObject> take(int depth);
  void rename(DisplayObject& child, std::string name);
  // Counts the changes to the children's names, for caches of what a name is on this clip.
  std::uint64_t namesChanged() const { return namesChanged_; }

  const Timeline* timeline = nullptr;
  int frame = -1;  // 0-based; -1 before the first frame is built
  bool playing = true;
  DepthState state;                                      // what the timeline placed at `frame`
  std::vector<std::shared_ptr<DisplayObject>> children;  // ascending depth
  bool firstActionsPending = false;                      // frame 0's actions still to queue
  bool loadPending = false;
  bool streamActive = false;
  int streamFirstFrame = 0;  // the frame whose block started the stream
  // A movie loaded into this clip (loadMovie, a level): its characters, timelines and address.
  std::shared_ptr<const Definition> loaded;
  std::string loadedUrl;
  int level = -1;  // _levelN; -1: not a level
  const CharacterLibrary* library() const override { return loaded ? &loaded->library : nullptr; }
  // The root of a player's tree: the count of the changes the player made to the tree.
  std::shared_ptr<const std::uint64_t> revision;
  std::optional<std::uint64_t> treeRevision() const override {
    return revision ? std::optional<std::uint64_t>(*revision) : std::nullopt;
  }

 private:
  void index(DisplayObject& child);
  void unindex(DisplayObject& child);
  // Children by name folded to lower case, then by depth.
  std::unordered_map<std::string, std::map<int, DisplayObject*>> byName_;
  std::uint64_t namesChanged_ = 0;
};

// Names a display object, keeping its parent's name index true.
void setName(DisplayObject& obj, std::string name);

class Button : public DisplayObject {
 public:
  Button() : DisplayObject(Kind::Button) {}
  // A script may hold a state past the button: it must not point back at it.
  ~Button() override {
    for (auto& c : shown)
      if (c && c->parent == this) c->parent = nullptr;
    for (auto& c : states)
      if (c && c->parent == this) c->parent = nullptr;
  }
  Button(const Button&) = delete;
  Button& operator=(const Button&) = delete;
  std::size_t childCount() const override { return shown.size(); }
  const DisplayNode* child(std::size_t i) const override {
    return i < shown.size() ? shown[i].get() : nullptr;
  }
  const ButtonDef* def = nullptr;
  std::vector<std::shared_ptr<DisplayObject>> shown;  // the records of the drawn state
  // ActionScript 3's states (up, over, down, hit), made from the records when a script first
  // reaches one; from then on the button shows them and is hit on the last.
  std::array<std::shared_ptr<DisplayObject>, 4> states;
  bool scriptStates = false;
};

class TextField : public DisplayObject {
 public:
  TextField() : DisplayObject(Kind::Text) {}
  const std::string* editText() const override { return &text; }
  const TextLook* textLook() const override { return look ? &*look : nullptr; }
  const TextRestyle* textRestyle() const override { return restyle ? &*restyle : nullptr; }
  std::optional<TextLook> look;        // made by createTextField
  std::optional<TextRestyle> restyle;  // a placed field's look as a script changed it
  Rgba definedColor{0, 0, 0, 255};
  bool definedBorder = false;  // the definition draws a border and a white background
  std::string text;
  std::string variable;
  Rect bounds;
  bool html = false;
  bool definedHtml = false;  // the definition's HTML flag: the renderer parses a look-less field's text
  // An HTML field bound to a variable: the HTML it and the variable last agreed on; none
  // until they first meet, or since what the variable means changed.
  std::optional<std::string> boundHtml;
  bool readOnly = false;
  bool multiline = false;
  std::uint16_t maxLength = 0;  // 0: no limit
  // ActionScript 1/2: the format text assigned or typed from now on takes (setNewTextFormat);
  // unset: the look's own. A field with a look holds plain text, its formats in look->spans.
  std::optional<TextSpan> newFormat;
  ScriptCharge runsCharge;  // what the look's runs cost on the ActionScript 1/2 heap
  // ActionScript 3's say over the field (avm2/lib_text.cpp).
  std::optional<std::string> restrict;  // the characters typing may add; none: any
  int autoSize = 0;                     // 0 none, 1 left, 2 right, 3 centre
  bool selectable = true, embedFonts = false;
};

inline const DisplayNode* DisplayObject::mask(Matrix& toParent) const {
  auto m = maskValue.lock();
  if (!m || m->removed) return nullptr;
  auto worldOf = [](const DisplayObject* o) {
    Matrix w;
    for (int n = 0; o && n < 256; o = o->parent, ++n) w = w.then(o->matrixValue);
    return w;
  };
  const auto inv = worldOf(parent).inverted();
  if (!inv) return nullptr;
  toParent = worldOf(m->parent).then(*inv);
  return m.get();
}

inline MovieClip* DisplayObject::asClip() {
  return kind == Kind::Clip ? static_cast<MovieClip*>(this) : nullptr;
}
inline const MovieClip* DisplayObject::asClip() const {
  return kind == Kind::Clip ? static_cast<const MovieClip*>(this) : nullptr;
}

}  // namespace movie::rt
