// The pointer and the keys as ActionScript 3 hears them: the target of a mouse event is the
// topmost interactive object under the pointer (a shape's container, a button), or the stage.
#include <algorithm>

#include "avm2/engine.h"
#include "player_impl.h"

namespace movie {

using rt::DisplayObject;
using rt::MovieClip;

namespace {
void toLocal(const Matrix& world, double x, double y, double& lx, double& ly) {
  auto inv = world.inverted();
  if (!inv) {
    lx = ly = 1e18;
    return;
  }
  lx = inv->a * x + inv->c * y + inv->tx;
  ly = inv->b * x + inv->d * y + inv->ty;
}
}  // namespace

std::shared_ptr<DisplayObject> Player::Impl::findAs3Target(MovieClip& mc, double x, double y,
                                                           const Matrix& parentWorld) {
  for (auto it = mc.children.rbegin(); it != mc.children.rend(); ++it) {
    DisplayObject& c = **it;
    if (!c.visibleValue || c.clipDepthValue) continue;
    const Matrix world = c.matrixValue.then(parentWorld);
    double lx, ly;
    toLocal(world, x, y, lx, ly);
    if (c.kind == DisplayObject::Kind::Button) {
      if (c.mouseEnabled && hitTest(c, lx, ly, true)) return *it;
    } else if (c.kind == DisplayObject::Kind::Text) {
      // A text field is an interactive object of its own.
      if (hitTest(c, lx, ly, false)) {
        if (c.mouseEnabled) return *it;
        return mc.shared_from_this();
      }
    } else if (MovieClip* child = c.asClip()) {
      // A scrolled sprite's children are hit only inside its box, where they show.
      const Rect* box = child->scrollRect();
      if (box && (lx < 0 || ly < 0 || lx >= box->width() || ly >= box->height())) continue;
      // A sprite with a hitArea is hit where that object draws, wherever it stands.
      if (auto area = child->hitAreaValue.lock(); area && !area->removed) {
        // One off the list (a button's hit state) stands in the sprite's own space.
        Matrix areaWorld = area->parent ? Matrix{} : area->matrixValue.then(world);
        for (const DisplayObject* n = area.get(); n && n->parent; n = n->parent)
          areaWorld = areaWorld.then(n->matrixValue);
        double ax, ay;
        toLocal(areaWorld, x, y, ax, ay);
        if (child->mouseEnabled && hitTest(*area, ax, ay, false)) return *it;
        continue;
      }
      // A container that keeps its children from the mouse is the target of their hits; one
      // that is not mouse-enabled lets them, or what lies below, take its own.
      if (!child->mouseChildren) {
        if (child->mouseEnabled && hitTest(c, lx, ly, false)) return *it;
      } else if (auto found = findAs3Target(*child, x, y, child->matrix().then(parentWorld))) {
        if (found.get() != child || child->mouseEnabled) return found;
      } else if ((child->drawingLayer || child->pixels) && hitTest(c, lx, ly, false)) {
        // What it draws itself: its own hit, or its container's when it takes none (a shape,
        // a bitmap).
        return child->mouseEnabled ? *it : mc.shared_from_this();
      }
    } else if (hitTest(c, lx, ly, false)) {
      return mc.shared_from_this();
    }
  }
  return nullptr;
}

std::shared_ptr<DisplayObject> Player::Impl::as3TargetAt(double x, double y) {
  auto found = findAs3Target(*treeTop, x, y, Matrix{});
  // What lies on the stage itself, outside any container, is the stage's hit: no object.
  return found == treeTop ? nullptr : found;
}

void Player::Impl::as3Mouse(const char* type) {
  if (!avm2) return;
  const std::string t = type;
  std::shared_ptr<DisplayObject> target;
  if (mouseInside) target = as3TargetAt(mouseX, mouseY);
  const double sx = mouseX / 20.0, sy = mouseY / 20.0;
  auto old = as3Hover.lock();
  if (old && old->removed) old.reset();
  if (t == "mouseMove" && old != target) {
    if (old) {
      avm2->mouse("mouseOut", old.get(), sx, sy, mouseIsDown);
      avm2->mouse("rollOut", old.get(), sx, sy, mouseIsDown);
    }
    if (target) {
      avm2->mouse("mouseOver", target.get(), sx, sy, mouseIsDown);
      avm2->mouse("rollOver", target.get(), sx, sy, mouseIsDown);
    }
  }
  as3Hover = target;
  avm2->mouse(t, target.get(), sx, sy, mouseIsDown, modifierKeys);
  if (t == "mouseDown") as3Pressed = target;
  if (t == "mouseUp") {
    // A click is a press and a release over the same object; the second click of a double
    // click on an object that asks for them is its doubleClick instead.
    auto p = as3Pressed.lock();
    if (p == target) {
      const bool twice =
          as3DoublePress && target && as3LastClick.lock() == target && avm2->doubleClickEnabled(*target);
      avm2->mouse(twice ? "doubleClick" : "click", target.get(), sx, sy, false, modifierKeys);
      if (twice)
        as3LastClick.reset();
      else
        as3LastClick = target;
    } else {
      as3LastClick.reset();
    }
    as3Pressed.reset();
    as3DoublePress = false;
  }
  runQueue();
}

void Player::Impl::as3Focus(const std::shared_ptr<DisplayObject>& to) {
  auto from = focusText.lock();
  if (from && from->removed) from.reset();
  focusText = to;
  if (from == to || !avm2) return;
  avm2->focusChanged(from.get(), to.get());
  runQueue();
}

void Player::mouseWheel(int delta) {
  start();
  Impl& d = *d_;
  d.resetBudget();
  if (!d.avm2 || delta == 0) return;
  std::shared_ptr<DisplayObject> target;
  if (d.mouseInside) target = d.as3TargetAt(d.mouseX, d.mouseY);
  d.avm2->mouse("mouseWheel", target.get(), d.mouseX / 20.0, d.mouseY / 20.0, d.mouseIsDown, d.modifierKeys,
                std::clamp(delta, -1000, 1000));
  d.runQueue();
}

void Player::setModifierKeys(bool shift, bool control, bool alt) {
  d_->modifierKeys = (shift ? 1 : 0) | (control ? 2 : 0) | (alt ? 4 : 0);
}

void Player::Impl::as3Key(bool down, int swfKey) {
  if (!avm2) return;
  const int code = virtualKey(swfKey);
  const int ch = swfKey >= 32 && swfKey <= 126 ? swfKey : swfKey == 13 ? 13 : swfKey == 8 ? 8 : 0;
  avm2->key(down, code, ch, modifierKeys);
}

}  // namespace movie
