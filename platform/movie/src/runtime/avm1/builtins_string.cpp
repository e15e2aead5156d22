// String: the constructor, fromCharCode, and the methods, which count characters (not bytes)
// as the version of the movie says.
#include <algorithm>
#include <cmath>
#include <limits>

#include "lib.h"
#include "strings.h"
#include "vm.h"

namespace movie::avm1 {

using lib::arg;

namespace {

// Finds a needle in time linear in both lengths (Knuth, Morris and Pratt): a naive search,
// and the library's, take the product of the two on a needle that almost matches everywhere.
template <class Seq>
class LinearFind {
 public:
  explicit LinearFind(const Seq& needle) : needle_(needle), fail_(needle.size(), 0) {
    for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
      while (k > 0 && needle_[i] != needle_[k]) k = fail_[k - 1];
      if (needle_[i] == needle_[k]) ++k;
      fail_[i] = k;
    }
  }
  // The first position at or after `from` where the needle starts; npos if none.
  std::size_t in(const Seq& hay, std::size_t from) const {
    const std::size_t m = needle_.size();
    if (m == 0) return from <= hay.size() ? from : npos;
    for (std::size_t i = from, k = 0; i < hay.size(); ++i) {
      while (k > 0 && hay[i] != needle_[k]) k = fail_[k - 1];
      if (hay[i] == needle_[k]) ++k;
      if (k == m) return i + 1 - m;
    }
    return npos;
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  const Seq& needle_;
  std::vector<std::size_t> fail_;
};

}  // namespace

// String and its prototype.
void Vm::installStringClass() {
  // String methods read the whole string: a long one costs its share of the budget.
  auto str = [](Vm& v, const Value& self) {
    if (self.isString()) v.spend(self.rawString().size() >> 8);
    if (self.isObject())
      if (const Value* p = self.object()->findOwn("__value__")) return v.toString(*p);
    return v.toString(self);
  };
  ctor("String", stringProto_, [](Vm& v, const Value& self, std::vector<Value>& a) {
    const Value s = a.empty() ? Value("") : v.stringValue(a[0]);
    if (self.isObject()) self.object()->set("__value__", "__value__", s);
    return s;
  });
  global_->findOwnMut(key("String"))
      ->object()
      ->set(key("fromCharCode"), "fromCharCode",
            Value(newFunction([](Vm& v, const Value&, std::vector<Value>& a) {
              std::string out;
              for (auto& x : a)
                out += encodeUtf8(static_cast<std::uint32_t>(std::max(clampToInt(v.toNumber(x)), 0)));
              return Value(out);
            })));
  // The string itself, shared, rather than a copy of its bytes.
  auto same = [](Vm& v, const Value& self, std::vector<Value>&) {
    if (self.isObject())
      if (const Value* p = self.object()->findOwn("__value__")) return v.stringValue(*p);
    return v.stringValue(self);
  };
  def(stringProto_, "toString", same);
  def(stringProto_, "valueOf", same);
  def(stringProto_, "charAt", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const auto cps = decodeUtf8(str(v, self));
    const double i = v.toNumber(arg(a, 0));
    if (!(i >= 0) || i >= static_cast<double>(cps.size())) return Value("");
    return Value(encodeUtf8(cps[static_cast<std::size_t>(i)]));
  });
  def(stringProto_, "charCodeAt", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const auto cps = decodeUtf8(str(v, self));
    const double i = v.toNumber(arg(a, 0));
    if (!(i >= 0) || i >= static_cast<double>(cps.size()))
      return Value(std::numeric_limits<double>::quiet_NaN());
    return Value(static_cast<double>(cps[static_cast<std::size_t>(i)]));
  });
  def(stringProto_, "indexOf", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const auto s = decodeUtf8(str(v, self)), n = decodeUtf8(v.toString(arg(a, 0)));
    double from = a.size() > 1 ? v.toNumber(a[1]) : 0;
    if (!(from >= 0)) from = 0;
    const auto start = static_cast<std::size_t>(std::min(from, static_cast<double>(s.size())));
    const std::size_t at = LinearFind(n).in(s, start);
    return Value(at == LinearFind<decltype(n)>::npos ? -1.0 : static_cast<double>(at));
  });
  def(stringProto_, "lastIndexOf", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const auto s = decodeUtf8(str(v, self)), n = decodeUtf8(v.toString(arg(a, 0)));
    if (n.empty()) return Value(static_cast<double>(s.size()));
    // The last occurrence is the first one in the strings reversed.
    const std::vector<std::uint32_t> rs(s.rbegin(), s.rend()), rn(n.rbegin(), n.rend());
    const std::size_t at = LinearFind(rn).in(rs, 0);
    if (at == LinearFind<decltype(rn)>::npos) return Value(-1.0);
    return Value(static_cast<double>(s.size() - at - n.size()));
  });
  def(stringProto_, "substr", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string s = str(v, self);
    const double len = static_cast<double>(decodeUtf8(s).size());
    double start = v.toNumber(arg(a, 0));
    if (std::isnan(start)) start = 0;
    if (start < 0) start = std::max(0.0, len + start);
    const double count = a.size() > 1 && !a[1].isUndefined() ? v.toNumber(a[1]) : len;
    return v.makeString(count <= 0 ? std::string() : substrChars(s, start + 1, count));
  });
  def(stringProto_, "substring", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string s = str(v, self);
    const double len = static_cast<double>(decodeUtf8(s).size());
    auto cl = [&](const Value& x, double d) {
      double n = x.isUndefined() ? d : v.toNumber(x);
      return std::isnan(n) ? 0.0 : std::clamp(n, 0.0, len);
    };
    double b = cl(arg(a, 0), 0), e = cl(arg(a, 1), len);
    if (b > e) std::swap(b, e);
    return v.makeString(substrChars(s, b + 1, e - b));
  });
  def(stringProto_, "slice", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string s = str(v, self);
    const double len = static_cast<double>(decodeUtf8(s).size());
    auto cl = [&](const Value& x, double d) {
      double n = x.isUndefined() ? d : v.toNumber(x);
      if (std::isnan(n)) n = 0;
      if (n < 0) n += len;
      return std::clamp(n, 0.0, len);
    };
    const double b = cl(arg(a, 0), 0), e = cl(arg(a, 1), len);
    return v.makeString(e <= b ? std::string() : substrChars(s, b + 1, e - b));
  });
  def(stringProto_, "split", [str](Vm& v, const Value& self, std::vector<Value>& a) {
    const std::string s = str(v, self);
    std::vector<Value> parts;
    if (a.empty() || a[0].isUndefined()) {
      parts.push_back(Value(s));
    } else {
      const std::string sep = v.toString(a[0]);
      if (sep.empty()) {
        const auto cps = decodeUtf8(s);
        if (!v.arrayFits(cps.size())) return Value();
        for (auto cp : cps) parts.push_back(Value(encodeUtf8(cp)));
      } else {
        const LinearFind find(sep);
        std::size_t at = 0;
        while (true) {
          if (!v.arrayFits(parts.size() + 1)) return Value();
          const std::size_t j = find.in(s, at);
          parts.push_back(v.makeString(s.substr(at, j == std::string::npos ? std::string::npos : j - at)));
          if (j == std::string::npos) break;
          at = j + sep.size();
        }
      }
    }
    if (!v.canGrow(parts.size() * sizeof(Value))) return Value();
    v.spend(parts.size());
    return Value(v.newArray(std::move(parts)));
  });
}

}  // namespace movie::avm1
