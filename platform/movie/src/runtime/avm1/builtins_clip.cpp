// MovieClip: the constructor and the basic timeline and display methods; the rest of the
// methods of a clip are in clip_methods.cpp and beside it.
#include <algorithm>
#include <cmath>

#include "../display_object.h"
#include "lib.h"
#include "vm.h"

namespace movie::avm1 {

using lib::arg;
using rt::DisplayObject;
using rt::MovieClip;

// MovieClip and its prototype.
void Vm::installMovieClipClass() {
  Vm& vm = *this;
  // MovieClip methods
  auto clipOf = [](const Value& self) -> std::shared_ptr<DisplayObject> {
    // Callers hold the returned shared pointer for the whole call, so the object stays alive even
    // if the host drops it meanwhile, as removeMovieClip may cause.
    return self.isClip() ? self.clipPtr() : nullptr;
  };
  // Builds both goto methods, which differ only in the play state set at the end. A display object
  // that is not a MovieClip, or a call without arguments, does nothing.
  auto frameCall = [&vm, clipOf](bool play) {
    return [&vm, clipOf, play](Vm&, const Value& self, std::vector<Value>& a) {
      auto c = clipOf(self);
      MovieClip* mc = c ? c->asClip() : nullptr;
      if (!mc || a.empty()) return Value();
      Value spec = a[0];
      int index = 0;
      // A string is tried as a frame label first and as a decimal number second, so a label
      // spelled "5" wins over frame 5.
      if (spec.isString()) {
        const FrameLabel* l = mc->timeline ? mc->timeline->findLabel(spec.rawString()) : nullptr;
        if (!l) {
          char* end = nullptr;
          const long n = std::strtol(spec.rawString().c_str(), &end, 10);
          // The whole string must be a number: "12a" leaves end on the "a" and the call is
          // dropped. The empty string needs its own test, because there end already points at the
          // terminator.
          if (spec.rawString().empty() || *end) return Value();
          index = clampToInt(static_cast<double>(n)) - 1;
        } else {
          // A label's frame already counts from 0, unlike the numbers a script gives, so nothing
          // is subtracted here.
          index = static_cast<int>(l->frame);
        }
      } else {
        const double n = vm.toNumber(spec);
        if (std::isnan(n)) return Value();
        // Script frames count from 1 and the host's from 0, so gotoAndStop(1) goes to index 0.
        // Clamping to a billion either way first keeps the subtraction from overflowing.
        index = clampToInt(std::clamp(n, -1e9, 1e9)) - 1;
      }
      // The play state is set after the jump, so that the method called has the last word on
      // whether the clip runs.
      vm.host().goTo(*mc, index, false);
      vm.host().setPlaying(*mc, play);
      return Value();
    };
  };
  def(clipProto_, "gotoAndPlay", frameCall(true));
  def(clipProto_, "gotoAndStop", frameCall(false));
  def(clipProto_, "play", [clipOf](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto c = clipOf(self); c && c->asClip()) v.host().setPlaying(*c->asClip(), true);
    return Value();
  });
  def(clipProto_, "stop", [clipOf](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto c = clipOf(self); c && c->asClip()) v.host().setPlaying(*c->asClip(), false);
    return Value();
  });
  // Moves relative to the current frame and leaves the clip stopped. The index is not checked
  // here: prevFrame on the first frame hands -1 to goTo.
  auto step = [clipOf](int delta) {
    return [clipOf, delta](Vm& v, const Value& self, std::vector<Value>&) {
      if (auto c = clipOf(self); c && c->asClip()) {
        v.host().goTo(*c->asClip(), c->asClip()->frame + delta, false);
        v.host().setPlaying(*c->asClip(), false);
      }
      return Value();
    };
  };
  def(clipProto_, "nextFrame", step(1));
  def(clipProto_, "prevFrame", step(-1));
  // The size is that of the whole movie, whichever clip is asked. getBytesTotal returns the same
  // figure, so a script comparing the two sees loading as complete.
  def(clipProto_, "getBytesLoaded", [](Vm& v, const Value&, std::vector<Value>&) {
    return Value(static_cast<double>(v.host().movie().bytes.size()));
  });
  def(clipProto_, "getBytesTotal", [](Vm& v, const Value&, std::vector<Value>&) {
    return Value(static_cast<double>(v.host().movie().bytes.size()));
  });
  // Stored depths are offset by kScriptDepthBase; subtracting it gives the number scripts work
  // with.
  def(clipProto_, "getDepth", [clipOf](Vm&, const Value& self, std::vector<Value>&) {
    auto c = clipOf(self);
    return c ? Value(static_cast<double>(c->depthValue - rt::kScriptDepthBase)) : Value();
  });
  def(clipProto_, "removeMovieClip", [clipOf](Vm& v, const Value& self, std::vector<Value>&) {
    if (auto c = clipOf(self)) v.host().removeClip(*c);
    return Value();
  });
  // The new clip is a sibling, so it is looked up by name in the parent once the host has made it.
  // An object without a parent clip gives undefined.
  def(clipProto_, "duplicateMovieClip", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c) return Value();
    v.host().duplicateClip(*c, v.toString(arg(a, 0)), clampToInt(v.toNumber(arg(a, 1))));
    MovieClip* p = c->parent ? c->parent->asClip() : nullptr;
    return p ? Value::clip(p->childNamed(v.toString(arg(a, 0)), v.version() < 7)) : Value();
  });
  def(clipProto_, "attachMovie", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c || !c->asClip()) return Value();
    // The depth is the third argument here, after the two strings; createEmptyMovieClip takes one
    // string and has it second.
    const double depth = v.toNumber(arg(a, 2));
    auto obj =
        v.host().attachMovie(*c->asClip(), v.toString(arg(a, 0)), v.toString(arg(a, 1)), clampToInt(depth));
    return Value::clip(obj);
  });
  def(clipProto_, "createEmptyMovieClip", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c || !c->asClip()) return Value();
    const double depth = v.toNumber(arg(a, 1));
    return Value::clip(v.host().createEmptyClip(*c->asClip(), v.toString(arg(a, 0)), clampToInt(depth)));
  });
  def(clipProto_, "startDrag", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c) return Value();
    std::optional<Rect> bounds;
    // Scripts give left, top, right, bottom in pixels, while Rect takes both x values before both
    // y values, in twentieths of a pixel. Bounds of 10, 20, 110, 70 become 200, 2200, 400, 1400.
    // With fewer than four bounds the drag is unbounded.
    if (a.size() >= 5)
      bounds = Rect{clampToInt(v.toNumber(a[1]) * 20), clampToInt(v.toNumber(a[3]) * 20),
                    clampToInt(v.toNumber(a[2]) * 20), clampToInt(v.toNumber(a[4]) * 20)};
    v.host().startDrag(*c, v.toBool(arg(a, 0)), bounds);
    return Value();
  });
  // Ends the host's current drag whichever clip it is called on.
  def(clipProto_, "stopDrag", [](Vm& v, const Value&, std::vector<Value>&) {
    v.host().stopDrag();
    return Value();
  });
  def(clipProto_, "hitTest", [clipOf](Vm& v, const Value& self, std::vector<Value>& a) {
    auto c = clipOf(self);
    if (!c) return Value(false);
    auto& h = v.host();
    auto world = h.worldMatrix(*c);
    if (a.size() >= 2) {  // a stage point, in pixels
      // Pixels are scaled by 20 to match the bounds, so x = 10 is compared as 200. The test is
      // against the bounding box, edges included, and an object without bounds is never hit.
      const double x = v.toNumber(a[0]) * 20, y = v.toNumber(a[1]) * 20;
      auto b = h.objectBounds(*c, world);
      return Value(b && x >= b->xmin && x <= b->xmax && y >= b->ymin && y <= b->ymax);
    }
    // The single-argument form needs a clip value; a string or a missing argument gives false.
    auto other = arg(a, 0).isClip() ? arg(a, 0).clipPtr() : nullptr;
    if (!other) return Value(false);
    // Each box is taken through its own world matrix, so clips with different parents are compared
    // in one space. Boxes that merely touch count as a hit.
    auto b1 = h.objectBounds(*c, world), b2 = h.objectBounds(*other, h.worldMatrix(*other));
    return Value(b1 && b2 && b1->xmin <= b2->xmax && b2->xmin <= b1->xmax && b1->ymin <= b2->ymax &&
                 b2->ymin <= b1->ymax);
  });
  // Set up without ctor, so clipProto_ gets no constructor property from here, and calling
  // MovieClip returns undefined.
  global_->set(key("MovieClip"), "MovieClip",
               Value(newFunction([](Vm&, const Value&, std::vector<Value>&) { return Value(); })));
  // Fetches the function just stored to give it its prototype, so this line must stay after the
  // set above.
  global_->findOwnMut(key("MovieClip"))->object()->set(key("prototype"), "prototype", Value(clipProto_));
}

}  // namespace movie::avm1
