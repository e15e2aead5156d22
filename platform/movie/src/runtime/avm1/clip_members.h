#pragma once
// MovieClip methods and clip properties that are not SetProperty's numbered ones (filters,
// blendMode, cacheAsBitmap), installed beside the basic globals.
#include <memory>
#include <string>

#include "movie/bitmap_pixels.h"
#include "value.h"

namespace movie::rt {
class DisplayObject;
class TextField;
}  // namespace movie::rt

namespace movie::avm1 {

class Vm;

// Depths, bounds, coordinates and the init objects of attachMovie and duplicateMovieClip.
void installClipMethods(Vm& vm);
// flash.filters.* and the effect properties of clips.
void installFilters(Vm& vm);
// moveTo, lineTo, curveTo, the fills, lineStyle, endFill and clear.
void installDrawing(Vm& vm);
// flash.display.BitmapData for library bitmaps, and MovieClip.attachBitmap.
void installBitmapData(Vm& vm);
// The pixels a script's BitmapData holds (null for library bitmaps and other values).
std::shared_ptr<const BitmapPixels> scriptPixels(const Value& bitmap);
// The Selection object; and the properties of text fields, asked first by the two below.
void installSelection(Vm& vm);
// TextField.prototype, TextFormat and MovieClip.createTextField.
void installTextFields(Vm& vm);
bool getTextFieldMember(Vm& vm, rt::DisplayObject& obj, const std::string& key, Value& out);
bool setTextFieldMember(Vm& vm, rt::DisplayObject& obj, const std::string& key, const Value& v);
// A field's variable holds its HTML text for an HTML field, else its text. storeBound puts
// that in the variable (a field without one stores nothing); showBound shows the variable's
// value `v` as text or htmlText would, and answers whether the field changed.
void storeBound(Vm& vm, rt::TextField& t);
bool showBound(Vm& vm, rt::TextField& t, std::string v);

// A clip's own named property (`key` as Vm::key gives it): true when `obj` has one of that
// name, with its value in `out`; setting one answers true when it took the value.
bool getClipMember(Vm& vm, rt::DisplayObject& obj, const std::string& key, Value& out);
bool setClipMember(Vm& vm, rt::DisplayObject& obj, const std::string& key, const Value& v);

}  // namespace movie::avm1
