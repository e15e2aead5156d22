#pragma once
// ActionScript 3 display objects over the player's display tree: every script object of a
// display class has a node there, timeline-made nodes get their object when first reached.
#include <initializer_list>
#include <memory>

#include "movie/bitmap_pixels.h"
#include "movie/types.h"
#include "vm.h"

namespace movie::rt {
class DisplayObject;
class MovieClip;
class TextField;
}  // namespace movie::rt

namespace movie::avm2 {

struct DisplayClasses {
  Class *interactive = nullptr, *container = nullptr, *sprite = nullptr;
};
// Native classes copy their base's traits when defined: each part goes in before the
// classes that extend it.
void installListenerMethods(Vm& vm, Class* dispatcher);
void installEventMethods(Vm& vm, Class* event);
DisplayClasses installDisplay(Vm& vm, NativeFn loaderInfo);
// flash.geom's Matrix, ColorTransform, Transform (lib_geom.cpp), and DisplayObject's
// transform and blendMode, which must go in before its subclasses are defined.
void installGeom(Vm& vm);
void installTransformAccessors(Vm& vm, Class* displayObject);
// A flash.geom.ColorTransform object's values.
ColorTransform readColorTransform(Vm& vm, const Value& c);
// Embedded sounds (lib_media.cpp).
void installMedia(Vm& vm);
// Graphics (lib_graphics.cpp) and the `graphics` property of each class that draws.
void installGraphics(Vm& vm, std::initializer_list<Class*> drawers);
// BitmapData and Bitmap (lib_bitmap.cpp); Bitmap extends `displayObject`.
void installBitmap(Vm& vm, Class* displayObject);
// The pixels of a BitmapData; null for anything else or a disposed one.
std::shared_ptr<const BitmapPixels> bitmapDataPixels(const Value& v);
// mask, scrollRect, cacheAsBitmap, filters and opaqueBackground on DisplayObject, and the
// flash.filters classes (lib_effects.cpp); in before DisplayObject's subclasses are defined.
void installEffects(Vm& vm, Class* displayObject);
// Sprite's hitArea, buttonMode and useHandCursor; in before MovieClip is defined.
void installSpriteInput(Vm& vm, Class* sprite);
// SimpleButton's states as a script gives them; a button a script made shows the state the
// pointer puts it in (`type` a mouse event's) before that event is sent.
void installSimpleButton(Vm& vm, Class* simpleButton);
void buttonStateFor(Vm& vm, const Value& target, const QString& type, bool buttonDown);
// The node of a display object, made on first use for one a script constructed; null for
// anything else.
rt::DisplayObject* displayNodeOf(Vm& vm, const Value& v);
// The object of `node`; made (of its SymbolClass class, constructed) when it has none yet.
ObjRef wrapNode(Vm& vm, rt::DisplayObject& node);
// Gives the document its node, the root, and its named children before its constructor.
void bindDocument(Vm& vm, const ObjRef& doc, rt::MovieClip& root);
// After the timeline placed its frame: symbols become their classes, instance names are set
// on their parents, and the objects on the list are kept alive while they stay there.
void syncDisplay(Vm& vm);
// Before the timeline takes `child` away: REMOVED and REMOVED_FROM_STAGE, as a script's
// removeChild sends them.
void removingFromTimeline(Vm& vm, rt::DisplayObject& child);
// Sends `type` to every object on the display list (enterFrame, frameConstructed, exitFrame).
void broadcast(Vm& vm, const QString& type);
// Capture, target and bubble phases along the display list; false when a listener
// prevented the default.
bool dispatchOn(Vm& vm, const Value& target, const Value& event);
// A MouseEvent at stage point (sx, sy) pixels on `target` (null: the stage); `modifiers`
// 1 shift, 2 control, 4 alt; `delta` the wheel's lines.
void mouseEvent(Vm& vm, const QString& type, rt::DisplayObject* target, double sx, double sy, bool buttonDown,
                int modifiers = 0, int delta = 0);
// A KeyboardEvent to the object that has the focus, else the stage.
void keyEvent(Vm& vm, bool down, int keyCode, int charCode, int modifiers = 0);
// Whether the object of `node` asked for double clicks.
bool wantsDoubleClicks(rt::DisplayObject& node);
// TextField, TextFormat, FocusEvent, TextEvent and stage.focus (lib_text.cpp), after the
// display classes and the stage.
void installTextFields(Vm& vm);
// Typed text (or one backspace) into an input field, with its textInput and change events.
void typeInto(Vm& vm, rt::TextField& field, const QString& insert, bool backspace);
// The keyboard focus moved: focusOut on the one that had it, focusIn on the one that has it.
void focusEvents(Vm& vm, rt::DisplayObject* from, rt::DisplayObject* to);
// tabEnabled and tabIndex on `interactive`, tabChildren on `container`, each in before the
// classes that extend it (lib_tab_order.cpp); the Tab key's move of the focus
// to the next object in tab order (the one before with Shift).
void installTabOrder(Vm& vm, Class* interactive, Class* container);
void tabFocus(Vm& vm, bool backwards);

}  // namespace movie::avm2
