// Array: the constructor and the methods that change or copy elements, each bounded by the
// array length cap and the memory meter.
#include <algorithm>
#include <cmath>

#include "lib.h"
#include "vm.h"

namespace movie::avm1 {

using lib::arg;

// Array and its prototype.
void Vm::installArrayClass() {
  // One argument of number type is a length, and anything else is a list of elements: Array(3) has
  // three undefined slots, while Array("3") holds the one string.
  ctor("Array", arrayProto_, [](Vm& v, const Value&, std::vector<Value>& a) {
    if (a.size() == 1 && a[0].isNumber()) {
      const double n = a[0].rawNumber();
      // The range is tested before the cast, because converting an out-of-range double is
      // undefined. Negative numbers, NaN and values from 2^32 up become length 0; 3.7 becomes 3.
      const std::size_t length = n >= 0 && n < 4294967296.0 ? static_cast<std::size_t>(n) : 0;
      // Both limits are asked before anything is allocated, and a refused length gives an empty
      // array. The byte count is only worked out once arrayFits has accepted the length.
      if (!v.arrayFits(length) || !v.canGrow(length * sizeof(Value))) return Value(v.newArray());
      v.spend(length);
      return Value(v.newArray(std::vector<Value>(length)));
    }
    return Value(v.newArray(a));
  });
  // Gives null for anything but an array, and each caller has to handle that. The pointer is
  // borrowed from self and must not be kept after the call.
  auto arr = [](const Value& self) -> Object* {
    return self.isObject() && self.object()->isArray ? self.object().get() : nullptr;
  };
  // Whether `o` may take `more` elements.
  auto room = [](Vm& v, Object& o, std::size_t more) {
    // The length cap is checked against the final size, the memory meter only against the bytes
    // being added.
    return v.arrayFits(o.elements.size() + more) && v.canGrow(more * sizeof(Value));
  };
  // If there is no room, the result is undefined and the array is unchanged, never partly filled.
  // recount follows the growth, as it does in unshift and splice.
  def(arrayProto_, "push", [arr, room](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o || !room(v, *o, a.size())) return Value();
    v.spend(a.size());
    for (auto& x : a) o->elements.push_back(x);
    o->recount();
    return Value(static_cast<double>(o->elements.size()));
  });
  def(arrayProto_, "pop", [arr](Vm&, const Value& self, std::vector<Value>&) {
    Object* o = arr(self);
    if (!o || o->elements.empty()) return Value();
    Value v = o->elements.back();
    o->elements.pop_back();
    return v;
  });
  // The whole length is charged, because erasing the front element moves all the others down by
  // one.
  def(arrayProto_, "shift", [arr](Vm& vmr, const Value& self, std::vector<Value>&) {
    Object* o = arr(self);
    if (!o || o->elements.empty()) return Value();
    Value v = o->elements.front();
    vmr.spend(o->elements.size());
    o->elements.erase(o->elements.begin());
    return v;
  });
  // The arguments go in as one block and keep their order: [3] with unshift(1, 2) becomes 1, 2, 3.
  // The charge is for the existing elements, which all have to move.
  def(arrayProto_, "unshift", [arr, room](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o || !room(v, *o, a.size())) return Value();
    v.spend(o->elements.size());
    o->elements.insert(o->elements.begin(), a.begin(), a.end());
    o->recount();
    return Value(static_cast<double>(o->elements.size()));
  });
  // A missing or undefined separator means a comma; an empty string is kept as given and joins
  // without a gap.
  def(arrayProto_, "join", [arr](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o) return Value("");
    const std::string sep = a.empty() || a[0].isUndefined() ? "," : v.toString(a[0]);
    return v.makeString(v.joinElements(*o, sep));
  });
  def(arrayProto_, "toString",
      [](Vm& v, const Value& self, std::vector<Value>&) { return v.stringValue(self); });
  // Works in place and returns self, so the result is the same array. Any other self comes back
  // untouched.
  def(arrayProto_, "reverse", [arr](Vm&, const Value& self, std::vector<Value>&) {
    if (Object* o = arr(self)) std::reverse(o->elements.begin(), o->elements.end());
    return self;
  });
  def(arrayProto_, "slice", [arr](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o) return Value();
    const auto n = static_cast<double>(o->elements.size());
    // Negative positions count from the end, and the clamp keeps the result within 0 to n. With
    // five elements, slice(-2) gives b = 3 and e = 5, so the last two are copied. NaN is turned
    // into 0 first because clamp would let it through to the cast.
    auto idx = [&](const Value& x, double dflt) {
      double i = x.isUndefined() ? dflt : v.toNumber(x);
      if (std::isnan(i)) i = 0;
      if (i < 0) i += n;
      return static_cast<std::size_t>(std::clamp(i, 0.0, n));
    };
    const std::size_t b = idx(arg(a, 0), 0), e = idx(arg(a, 1), n);
    // The length cap needs no check, since a slice is never longer than its source. An end at or
    // before the start gives an empty array.
    if (e > b && !v.canGrow((e - b) * sizeof(Value))) return Value();
    v.spend(e > b ? e - b : 0);
    std::vector<Value> out;
    for (std::size_t i = b; i < e; ++i) out.push_back(o->elements[i]);
    return Value(v.newArray(std::move(out)));
  });
  def(arrayProto_, "concat", [arr](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    // The final length is added up before any copying, so a refusal costs nothing. Array arguments
    // are opened one level only: [1] with concat([2, [3]], 4) counts 1 + 2 + 1 and gives 1, 2,
    // [3], 4.
    std::size_t length = o ? o->elements.size() : 0;
    for (auto& x : a) length += arr(x) ? arr(x)->elements.size() : 1;
    if (!v.arrayFits(length) || !v.canGrow(length * sizeof(Value))) return Value();
    v.spend(length);
    std::vector<Value> out = o ? o->elements : std::vector<Value>{};
    for (auto& x : a) {
      if (Object* xo = arr(x))
        out.insert(out.end(), xo->elements.begin(), xo->elements.end());
      else
        out.push_back(x);
    }
    return Value(v.newArray(std::move(out)));
  });
  def(arrayProto_, "splice", [arr, room](Vm& v, const Value& self, std::vector<Value>& a) {
    Object* o = arr(self);
    if (!o || a.empty()) return Value(v.newArray());
    const auto n = static_cast<double>(o->elements.size());
    double s = v.toNumber(a[0]);
    if (std::isnan(s)) s = 0;
    if (s < 0) s += n;
    const auto start = static_cast<std::size_t>(std::clamp(s, 0.0, n));
    // Without a second argument everything from start to the end is removed. The clamp to n -
    // start below keeps the erase range inside the vector.
    double c = a.size() > 1 ? v.toNumber(a[1]) : n - start;
    if (std::isnan(c)) c = 0;
    const auto count = static_cast<std::size_t>(std::clamp(c, 0.0, n - start));
    const std::size_t added = a.size() > 2 ? a.size() - 2 : 0;
    // Only net growth needs room, as removed elements make way for added ones. This must come
    // before the first change, so that a refusal leaves the array whole.
    if (added > count && !room(v, *o, added - count)) return Value();
    v.spend(o->elements.size());
    // The removed elements are copied out before the erase destroys them. For a, b, c, d, e and
    // splice(1, 2, x), start is 1 and count is 2: b and c are returned, and a, x, d, e remain.
    std::vector<Value> removed(o->elements.begin() + start, o->elements.begin() + start + count);
    o->elements.erase(o->elements.begin() + start, o->elements.begin() + start + count);
    if (a.size() > 2) o->elements.insert(o->elements.begin() + start, a.begin() + 2, a.end());
    o->recount();
    return Value(v.newArray(std::move(removed)));
  });
}

}  // namespace movie::avm1
