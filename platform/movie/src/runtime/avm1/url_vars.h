#pragma once
// URL-encoded variables ("a=1&b=two+words"), as loadVariables, LoadVars and GetURL2's
// send methods read and write them.
#include <string>

#include "value.h"

namespace movie::avm1 {

class Vm;

std::string urlEscape(const std::string& s);    // all but letters, digits and "-_.*" as %XX
std::string urlUnescape(const std::string& s);  // %XX and "+" as a blank
// The object's own properties that are not functions, in the order they were set;
// `loadState`: also leaves out LoadVars' own `loaded` and byte count.
std::string encodeVars(Vm& vm, const Object& obj, bool loadState = false);
// Sets each name=value pair of `text` as a string member of `target`.
void decodeVarsInto(Vm& vm, const Value& target, const std::string& text);

}  // namespace movie::avm1
