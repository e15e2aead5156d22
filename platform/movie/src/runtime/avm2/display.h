#pragma once
// ActionScript 3 display objects over the player's display tree: every script object of a
// display class has a node there, timeline-made nodes get their object when first reached.
#include "vm.h"

namespace movie::rt {
class DisplayObject;
class MovieClip;
class TextField;
}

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
// Embedded sounds (lib_media.cpp).
void installMedia(Vm& vm);
// The object of `node`; made (of its SymbolClass class, constructed) when it has none yet.
ObjRef wrapNode(Vm& vm, rt::DisplayObject& node);
// Gives the document its node, the root, and its named children before its constructor.
void bindDocument(Vm& vm, const ObjRef& doc, rt::MovieClip& root);
// After the timeline placed its frame: symbols become their classes, instance names are set
// on their parents, and the objects on the list are kept alive while they stay there.
void syncDisplay(Vm& vm);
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

}  // namespace movie::avm2
