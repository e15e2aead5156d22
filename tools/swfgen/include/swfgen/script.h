#pragma once
// A small compiler from ActionScript-like source to actions, so that tests can be written as
// scripts. It knows statements (var, if/else, while, for..in, return, function, blocks),
// expressions with the usual precedence, object and array literals, `new`, and three
// pseudo-calls for class actions: extends(Sub, Base), implementsOp(Class, I...), cast(Type, v).
// `trace(x)` is the trace action. Syntax errors throw std::logic_error.
//
//   swfgen::compileScript("var a = [3, 1, 2]; a.sort(); r = a.join('-');");
#include <string_view>

#include "swfgen/actions.h"

namespace swfgen {

struct ScriptOptions {
  // Functions as DefineFunction2 with `super` preloaded into register 1 (as compilers emit
  // class methods), instead of DefineFunction.
  bool function2 = false;
};

Actions compileScript(std::string_view source, ScriptOptions options = {});

}  // namespace swfgen
