#pragma once
// A small ActionScript 2 compiler for test scripts: statements (assignments, calls, `var`,
// `if`/`else`, `function`, `return`) and expressions (numbers, strings, arrays, objects,
// members, calls, `new`, arithmetic and comparisons) turned into actions, so a test table
// can say `r = mc.getNextHighestDepth();` instead of the records for it. Not a full
// language: no loops, no `&&`/`||` short cuts, no classes. A script it cannot read throws
// std::invalid_argument naming the place: a bug in the test.
#include <string_view>

#include "swfgen/actions.h"

namespace swfgen::as2mini {

Actions compile(std::string_view script);

}  // namespace swfgen::as2mini
