#pragma once
// The classes through which scripts load movies and data, and keep data between sessions.
// Each installs its constructor on the VM's global object.
#include <string>
#include <vector>

#include "value.h"

namespace movie::avm1 {

class Vm;

// All of them, and MovieClip's loadMovie, unloadMovie and loadVariables methods.
void installLoading(Vm& vm);
void installLoadVars(Vm& vm);         // LoadVars
void installMovieClipLoader(Vm& vm);  // MovieClipLoader
void installXml(Vm& vm);              // XML, XMLNode
void installSharedObject(Vm& vm);     // SharedObject
// Writes every SharedObject to the storage folder, as flush() does.
void flushSharedObjects(Vm& vm);

// A class as the reference describes one: a constructor whose prototype holds the methods.
ObjectPtr defineClass(Vm& vm, const char* name, NativeFn construct);
void defineMethod(Vm& vm, const ObjectPtr& proto, const char* name, NativeFn fn);
inline Value argAt(const std::vector<Value>& a, std::size_t i) { return i < a.size() ? a[i] : Value(); }
// Calls obj[name](args) when the movie set such a method; false when there is none.
bool callMethod(Vm& vm, const Value& obj, const char* name, std::vector<Value> args);

}  // namespace movie::avm1
