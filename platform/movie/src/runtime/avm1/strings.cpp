#include "strings.h"

#include <cmath>

namespace movie::avm1 {

std::vector<std::uint32_t> decodeUtf8(const std::string& s) {
  std::vector<std::uint32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (n <= 0 || i + n >= s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::uint32_t cp = c & (0x3F >> n);
    bool ok = true;
    for (int k = 1; k <= n; ++k) {
      const auto cc = static_cast<std::uint8_t>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = cp << 6 | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(c);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

std::string encodeUtf8(std::uint32_t cp) {
  std::string s;
  if (cp == 0) return s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string encodeUtf8(const std::vector<std::uint32_t>& cps, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to && i < cps.size(); ++i) {
    s += cps[i] == 0 ? std::string() : encodeUtf8(cps[i]);
  }
  return s;
}

std::size_t utf8Length(const std::string& s, std::uint8_t version) {
  return version < 6 ? s.size() : decodeUtf8(s).size();
}

std::uint32_t firstCodePoint(const std::string& s) {
  auto cps = decodeUtf8(s);
  return cps.empty() ? 0 : cps[0];
}

namespace {
void range(double index, double count, std::size_t size, std::size_t& from, std::size_t& to) {
  if (std::isnan(index)) index = 1;
  if (std::isnan(count)) count = 0;
  double start = std::trunc(index) - 1;
  if (start < 0) start = 0;
  from = start >= static_cast<double>(size) ? size : static_cast<std::size_t>(start);
  if (count < 0) {
    to = size;
  } else {
    const double stop = static_cast<double>(from) + std::trunc(count);
    to = stop >= static_cast<double>(size) ? size : static_cast<std::size_t>(stop);
  }
}
}  // namespace

std::string substrBytes(const std::string& s, double index, double count) {
  std::size_t from = 0, to = 0;
  range(index, count, s.size(), from, to);
  return s.substr(from, to - from);
}

std::string substrChars(const std::string& s, double index, double count) {
  auto cps = decodeUtf8(s);
  std::size_t from = 0, to = 0;
  range(index, count, cps.size(), from, to);
  // Re-encode from the original bytes so stray bytes survive unchanged.
  std::string out;
  std::size_t ci = 0;
  for (std::size_t i = 0; i < s.size() && ci < to;) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    const std::string one = encodeUtf8(cps[ci]);
    const std::size_t n =
        (c >= 0x80 && one.size() > 1 && s.compare(i, one.size(), one) == 0) ? one.size() : 1;
    if (ci >= from) out.append(s, i, n);
    i += n;
    ++ci;
  }
  return out;
}

}  // namespace movie::avm1
