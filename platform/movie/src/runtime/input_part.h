#pragma once
// What the input part of the Player owns: the pointer, the pressed keys, the button under
// the pointer and where a press began, the dragged clip, and the field that takes typed text.
// Its code is input.cpp (buttons, hit tests, keys, text focus) and avm2_input.cpp.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "button_def.h"
#include "display_object.h"

namespace movie {

struct InputPart {
  std::map<std::pair<const Definition*, std::uint16_t>, rt::ButtonDef> buttons;

  std::weak_ptr<rt::DisplayObject> dragTarget;
  std::weak_ptr<rt::DisplayObject> lastDragged;  // whose _droptarget says where it lies
  bool dragLockCenter = false;
  std::optional<Rect> dragBounds;  // in the parent's twips
  double dragOffsetX = 0, dragOffsetY = 0;

  // The input field that takes typed text.
  std::weak_ptr<rt::DisplayObject> focusText;

  // Keys, as the Key object reports them (virtual key codes).
  std::set<int> keysDown;
  int lastKey = 0, lastAscii = 0;

  // Mouse.
  double mouseX = 0, mouseY = 0;
  bool mouseIsDown = false;
  bool mouseInside = false;
  bool cursorShown = true;                   // Mouse.hide and Mouse.show
  std::weak_ptr<rt::DisplayObject> hover;    // button or button-like clip under the pointer
  std::weak_ptr<rt::DisplayObject> pressed;  // where the press began
  // ActionScript 3 mouse and keys (avm2_input.cpp): the interactive object under the pointer
  // and where the press began, as that language counts targets.
  std::weak_ptr<rt::DisplayObject> as3Hover, as3Pressed;
};

}  // namespace movie
