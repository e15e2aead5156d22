#pragma once
// String helpers of the script engine. Movies from SWF 6 on hold UTF-8; the multibyte actions
// and the String methods count characters, the old string actions count bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace movie::avm1 {

std::vector<std::uint32_t> decodeUtf8(const std::string& s);  // stray bytes pass as themselves
std::string encodeUtf8(std::uint32_t cp);
std::string encodeUtf8(const std::vector<std::uint32_t>& cps, std::size_t from, std::size_t to);
std::size_t utf8Length(const std::string& s, std::uint8_t version);  // bytes before SWF 6
std::uint32_t firstCodePoint(const std::string& s);
// StringExtract / MBStringExtract: 1-based index, count (negative: to the end).
std::string substrBytes(const std::string& s, double index, double count);
std::string substrChars(const std::string& s, double index, double count);
std::string numberToString(double d);

}  // namespace movie::avm1
