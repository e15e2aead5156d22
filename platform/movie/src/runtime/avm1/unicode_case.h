#pragma once
// Unicode case for script strings (UTF-8).
#include <string>

namespace movie::avm1 {
std::string changeCase(const std::string& utf8, bool upper);
int compareCaseless(const std::string& a, const std::string& b);  // -1, 0 or 1
}  // namespace movie::avm1
