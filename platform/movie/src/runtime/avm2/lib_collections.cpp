// Array, Vector.<T> and flash.utils.Dictionary.
#include <cmath>

#include "library.h"

namespace movie::avm2 {
using namespace lib;

std::vector<Value>& lib::elems(Vm& vm, const Value& self) {
  if (!self.isObject() || (self.o->kind != Kind::Array && self.o->kind != Kind::Vector))
    vm.throwError(QStringLiteral("TypeError"),
                  QStringLiteral("An Array method was called on something else."), 1034);
  return self.o->elems;
}

// Bottom-up merge sort: runs of width 1, 2, 4 and so on are merged until one run covers the whole
// vector. It is stable, and because both run indexes are bounds-checked on each step, a script
// comparison that contradicts itself can give an odd order but cannot read out of range.
void lib::mergeSort(std::vector<Value>& v, const std::function<bool(const Value&, const Value&)>& less) {
  if (v.size() < 2) return;
  std::vector<Value> buf(v.size());
  for (std::size_t width = 1; width < v.size(); width *= 2) {
    for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
      // Both ends are clamped because the last run may be short or absent. With 5 elements and
      // width 2, the block at lo 4 gets mid 5 and hi 5, so its single element is simply copied
      // across.
      const std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
      // The right-hand element is taken only when it is strictly less, so equal elements keep
      // their original order. Changing the test to less-or-equal would lose stability.
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buf[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) buf[k++] = v[i++];
      while (j < hi) buf[k++] = v[j++];
    }
    // Each pass writes the merged runs to buf, so the swap makes them the input of the next pass
    // and leaves the final result in v.
    v.swap(buf);
  }
}

namespace {

enum SortFlags { CaseInsensitive = 1, Descending = 2, UniqueSort = 4, ReturnIndexedArray = 8, Numeric = 16 };

// What a new element of a vector holds: 0 for the numeric types (Number too), false, or null.
Value vectorDefault(SlotType t) {
  switch (t) {
    case SlotType::Int:
    case SlotType::UInt:
    case SlotType::Number:
      return Value::integer(0);
    case SlotType::Boolean:
      return Value::boolean(false);
    // An untyped vector is filled with undefined, unlike vectors of class types, which are filled
    // with null.
    case SlotType::Any:
      return Value();
    default:
      return Value::null();
  }
}

// Arrays pass straight through. Callers run this after elems(), which guarantees that self is an
// object, and before they touch the storage, so a refused call leaves the vector as it was.
void checkFixed(Vm& vm, const Value& self) {
  if (self.o->kind == Kind::Vector && self.o->fixed)
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("Cannot change the length of a fixed Vector."),
                  1126);
}

// Every value that a script adds to a Vector through push, unshift, splice or concat goes through
// here to be coerced to the element type. Arrays take the value as it is.
Value store(Vm& vm, const Value& self, const Value& v) {
  return self.o->kind == Kind::Vector ? vm.coerce(v, self.o->elemType, self.o->elemClass) : v;
}

Value sameKind(Vm& vm, const Value& self, std::vector<Value> items) {
  if (self.o->kind == Kind::Vector) {
    auto o = vm.newObject(self.o->cls);
    vm.noteGrowth(items.size() * sizeof(Value));
    o->elems = std::move(items);
    return Value::object(o);
  }
  return Value::object(vm.newArray(std::move(items)));
}

Value lengthGet(Vm& vm, const Value& self, Args) { return Value::number(double(elems(vm, self).size())); }

Value lengthSet(Vm& vm, const Value& self, Args a) {
  auto& e = elems(vm, self);
  checkFixed(vm, self);
  const double n = vm.toNumber(arg(a, 0));
  // The condition is written as a negation so that NaN, for which every comparison is false, is
  // rejected along with -1 and 2.5.
  if (!(n >= 0 && n == std::trunc(n)))
    vm.throwError(QStringLiteral("RangeError"),
                  QStringLiteral("Array index is not a positive integer (%1).").arg(n), 1005);
  vm.checkArrayLength(std::size_t(n));
  // Only the added part is reported: going from 3 to 5 elements notes two Values, and shrinking
  // notes nothing.
  if (std::size_t(n) > e.size()) vm.noteGrowth((std::size_t(n) - e.size()) * sizeof(Value));
  // New slots of a typed vector must hold a value of its element type, while new slots of an Array
  // hold undefined.
  Value fill = self.o->kind == Kind::Vector ? vectorDefault(self.o->elemType) : Value();
  e.resize(std::size_t(n), fill);
  return Value();
}

Value push(Vm& vm, const Value& self, Args a) {
  auto& e = elems(vm, self);
  checkFixed(vm, self);
  // The length is checked for the whole argument list before the first element is added, so a push
  // that is refused here adds nothing.
  vm.checkArrayLength(e.size() + a.size());
  vm.noteGrowth(a.size() * sizeof(Value));
  for (const Value& v : a) e.push_back(store(vm, self, v));
  return Value::number(double(e.size()));
}

Value popA(Vm& vm, const Value& self, Args) {
  auto& e = elems(vm, self);
  checkFixed(vm, self);
  // An empty list gives undefined, even for a typed vector. The fixed check comes first, so a
  // fixed vector throws even when it is empty.
  if (e.empty()) return Value();
  Value v = std::move(e.back());
  e.pop_back();
  return v;
}

Value shiftA(Vm& vm, const Value& self, Args) {
  auto& e = elems(vm, self);
  checkFixed(vm, self);
  if (e.empty()) return Value();
  Value v = std::move(e.front());
  // Removing the first element moves all the others down one place, so the cost grows with the
  // length, unlike pop.
  e.erase(e.begin());
  return v;
}

Value unshiftA(Vm& vm, const Value& self, Args a) {
  auto& e = elems(vm, self);
  checkFixed(vm, self);
  vm.checkArrayLength(e.size() + a.size());
  vm.noteGrowth(a.size() * sizeof(Value));
  // The arguments are coerced into a separate list and inserted as one block. This keeps their
  // order, so unshift(1, 2) on [3] gives [1, 2, 3], and the storage stays untouched until every
  // coercion is done.
  std::vector<Value> front;
  for (const Value& v : a) front.push_back(store(vm, self, v));
  e.insert(e.begin(), front.begin(), front.end());
  return Value::number(double(e.size()));
}

// Turns a script index into a position from 0 to len inclusive. Negative values count from the
// end, fractions are cut off, NaN gives 0 and undefined gives dflt. With len 5: -2 gives 3, -9
// gives 0, 2.7 gives 2 and 9 gives 5. The result may equal len, so callers must not use it as an
// element index unchecked.
std::size_t relative(Vm& vm, const Value& v, std::size_t len, std::size_t dflt) {
  if (v.isUndefined()) return dflt;
  double d = vm.toNumber(v);
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  if (d < 0) d = std::max(0.0, double(len) + d);
  return d > double(len) ? len : std::size_t(d);
}

Value sliceA(Vm& vm, const Value& self, Args a) {
  auto& e = elems(vm, self);
  const std::size_t s = relative(vm, arg(a, 0), e.size(), 0), t = relative(vm, arg(a, 1), e.size(), e.size());
  // The range is half-open, and a start at or past the end gives an empty result: slice(3, 1) must
  // not build a vector from reversed iterators.
  return sameKind(vm, self,
                  t > s ? std::vector<Value>(e.begin() + std::ptrdiff_t(s), e.begin() + std::ptrdiff_t(t))
                        : std::vector<Value>{});
}

// Replaces n elements at start with the arguments from the third on and returns the removed ones.
// On [1, 2, 3, 4], splice(1, 2, 9) has start 1 and n 2, returns [2, 3] and leaves [1, 9, 4].
Value spliceA(Vm& vm, const Value& self, Args a) {
  auto& e = elems(vm, self);
  if (a.empty()) return sameKind(vm, self, {});
  const std::size_t start = relative(vm, a[0], e.size(), 0);
  // With only a start given, everything from there to the end is removed.
  double del = a.size() > 1 ? std::trunc(vm.toNumber(a[1])) : double(e.size() - start);
  if (std::isnan(del) || del < 0) del = 0;
  // The count is limited as a double first, because converting a huge or infinite double to size_t
  // is undefined. The second limit keeps start + n inside the storage.
  const std::size_t n = std::min(std::size_t(std::min(del, double(e.size()))), e.size() - start);
  // A fixed vector may still be spliced when the length stays the same. The subtraction counts the
  // arguments after the first two: splice(1, 2, x, y) can pass on a long enough vector, while
  // splice(1, 2, x) throws.
  if (self.o->kind == Kind::Vector && self.o->fixed && (n != a.size() - std::min<std::size_t>(a.size(), 2)))
    checkFixed(vm, self);
  vm.checkArrayLength(e.size() - n + (a.size() > 2 ? a.size() - 2 : 0));
  // The removed elements have to be copied out before the erase, as they are the return value.
  std::vector<Value> removed(e.begin() + std::ptrdiff_t(start), e.begin() + std::ptrdiff_t(start + n));
  e.erase(e.begin() + std::ptrdiff_t(start), e.begin() + std::ptrdiff_t(start + n));
  std::vector<Value> ins;
  for (std::size_t i = 2; i < a.size(); ++i) ins.push_back(store(vm, self, a[i]));
  e.insert(e.begin() + std::ptrdiff_t(start), ins.begin(), ins.end());
  return sameKind(vm, self, std::move(removed));
}

Value concatA(Vm& vm, const Value& self, Args a) {
  // Works on a copy, so the receiver is not changed. Array and Vector arguments are spread one
  // level deep only: [1].concat([2, [3]], 4) gives [1, 2, [3], 4].
  std::vector<Value> out = elems(vm, self);
  for (const Value& v : a) {
    if (v.isObject() && (v.o->kind == Kind::Array || v.o->kind == Kind::Vector)) {
      vm.checkArrayLength(out.size() + v.o->elems.size());
      for (const Value& x : v.o->elems) out.push_back(store(vm, self, x));
    } else {
      out.push_back(store(vm, self, v));
    }
  }
  // The check inside the loop covers only spread lists, so this one also counts the arguments that
  // were appended singly.
  vm.checkArrayLength(out.size());
  return sameKind(vm, self, std::move(out));
}

Value joinA(Vm& vm, const Value& self, Args a) {
  auto& e = elems(vm, self);
  const QString sep = a.empty() || a[0].isUndefined() ? QStringLiteral(",") : vm.toString(a[0]);
  QString out;
  const std::vector<Value> copy = e;  // a toString may change the array
  // Null and undefined elements add no text but keep their separators, so [1, null, 3] joins to
  // "1,,3".
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (i) out = vm.checkedConcat(out, sep);
    if (!copy[i].isNullish()) out = vm.checkedConcat(out, vm.toString(copy[i]));
  }
  return Value::string(out);
}

// The empty argument list selects the comma separator.
Value toStringA(Vm& vm, const Value& self, Args) { return joinA(vm, self, {}); }

Value reverseA(Vm& vm, const Value& self, Args) {
  auto& e = elems(vm, self);
  std::reverse(e.begin(), e.end());
  return self;
}

Value indexOfA(Vm& vm, const Value& self, Args a) {
  auto& e = elems(vm, self);
  const Value needle = arg(a, 0);
  // The start may equal the length, in which case the loop does not run and the answer is -1. The
  // comparison is strict, so the string "1" does not match the number 1.
  for (std::size_t i = relative(vm, arg(a, 1), e.size(), 0); i < e.size(); ++i)
    if (Vm::strictEquals(e[i], needle)) return Value::integer(std::int32_t(i));
  return Value::integer(-1);
}

Value lastIndexOfA(Vm& vm, const Value& self, Args a) {
  auto& e = elems(vm, self);
  const Value needle = arg(a, 0);
  // The empty case has to leave early, since size() - 1 below would wrap around to a huge value.
  if (e.empty()) return Value::integer(-1);
  std::size_t from = a.size() > 1 ? relative(vm, a[1], e.size(), e.size() - 1) : e.size() - 1;
  // relative() may return the length itself, which is one past the last element.
  if (from >= e.size()) from = e.size() - 1;
  // Counts down with an unsigned index: the test runs before the decrement takes effect in the
  // body, so from = 2 visits 2, 1 and 0 and then stops without wrapping.
  for (std::size_t i = from + 1; i-- > 0;)
    if (Vm::strictEquals(e[i], needle)) return Value::integer(std::int32_t(i));
  return Value::integer(-1);
}

// forEach, map, filter, some, every: selected by the method's data.
Value iterate(Vm& vm, const Value& self, Args a, int which) {
  // The loop runs over a snapshot, so a callback that adds or removes elements changes neither the
  // number of calls nor the items passed. The callback's third argument is still the live object.
  const std::vector<Value> copy = elems(vm, self);
  const Value fn = arg(a, 0), thisArg = a.size() > 1 ? a[1] : Value::null();
  std::vector<Value> out;
  for (std::size_t i = 0; i < copy.size(); ++i) {
    Value args[] = {copy[i], Value::integer(std::int32_t(i)), self};
    const Value r = vm.call(fn, thisArg, args);
    switch (which) {
      case 1:
        out.push_back(r);
        break;
      case 2:
        if (vm.toBoolean(r)) out.push_back(copy[i]);
        break;
      // some stops at the first true result and every at the first false one, so later elements
      // get no callback. On an empty list some gives false and every gives true.
      case 3:
        if (vm.toBoolean(r)) return Value::boolean(true);
        break;
      case 4:
        if (!vm.toBoolean(r)) return Value::boolean(false);
        break;
      default:
        break;
    }
  }
  switch (which) {
    case 1:
      return sameKind(vm, self, std::move(out));
    case 2:
      return sameKind(vm, self, std::move(out));
    case 3:
      return Value::boolean(false);
    case 4:
      return Value::boolean(true);
    default:
      return Value();
  }
}
Value forEachA(Vm& vm, const Value& s, Args a) { return iterate(vm, s, a, 0); }
Value mapA(Vm& vm, const Value& s, Args a) { return iterate(vm, s, a, 1); }
Value filterA(Vm& vm, const Value& s, Args a) { return iterate(vm, s, a, 2); }
Value someA(Vm& vm, const Value& s, Args a) { return iterate(vm, s, a, 3); }
Value everyA(Vm& vm, const Value& s, Args a) { return iterate(vm, s, a, 4); }

// Compares two values by the sort flags: -1, 0 or 1.
int compareBy(Vm& vm, const Value& x, const Value& y, int flags) {
  int r;
  if (flags & Numeric) {
    const double a = vm.toNumber(x), b = vm.toNumber(y);
    // NaN is neither less nor greater than anything, so it compares as equal here.
    r = a < b ? -1 : a > b ? 1 : 0;
  } else {
    // undefined sorts last, as in the language.
    if (x.isUndefined() || y.isUndefined())
      return x.isUndefined() == y.isUndefined() ? 0 : x.isUndefined() ? 1 : -1;
    const QString a = vm.toString(x), b = vm.toString(y);
    r = QString::compare(a, b, flags & CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    r = r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  // Descending reverses only what reaches this line. The undefined cases of the text comparison
  // have returned already, so undefined stays last in either direction.
  return flags & Descending ? -r : r;
}

// Sorts a list of indexes instead of the elements: [30, 10, 20] gives the indexes [1, 2, 0].
// Descending must already be built into cmp, as only UniqueSort and ReturnIndexedArray are handled
// here.
Value sortWith(Vm& vm, const Value& self, const std::function<int(const Value&, const Value&)>& cmp,
               int flags) {
  auto& e = elems(vm, self);
  std::vector<Value> idx;
  for (std::size_t i = 0; i < e.size(); ++i) idx.push_back(Value::integer(std::int32_t(i)));
  // cmp may run script that changes the array, so every comparison reads this copy. The storage is
  // replaced only at the end, which means an exception from cmp leaves it without a partial sort.
  const std::vector<Value> copy = e;
  mergeSort(idx, [&](const Value& a, const Value& b) {
    return cmp(copy[std::size_t(a.i)], copy[std::size_t(b.i)]) < 0;
  });
  // Equal elements are neighbours after sorting, so comparing each pair of neighbours is enough. A
  // duplicate gives the result 0 and the array keeps its old order.
  if (flags & UniqueSort)
    for (std::size_t i = 1; i < idx.size(); ++i)
      if (cmp(copy[std::size_t(idx[i - 1].i)], copy[std::size_t(idx[i].i)]) == 0) return Value::integer(0);
  // The caller gets the order as an array of indexes and the receiver itself is not rearranged.
  if (flags & ReturnIndexedArray) return Value::object(vm.newArray(std::move(idx)));
  std::vector<Value> sorted;
  for (const Value& i : idx) sorted.push_back(copy[std::size_t(i.i)]);
  e = std::move(sorted);
  return self;
}

Value sortA(Vm& vm, const Value& self, Args a) {
  Value fn;
  int flags = 0;
  // The function and the flags are told apart by type, not position, so sort(fn), sort(flags) and
  // sort(fn, flags) all work.
  for (const Value& v : a) {
    if (v.isObject() && v.o->kind == Kind::Function)
      fn = v;
    else if (v.isNumber())
      flags = vm.toInt(v);
  }
  if (self.o->kind == Kind::Vector && fn.isUndefined() && !a.empty() && !a[0].isNumber())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Vector.sort needs a function or flags."),
                  1034);
  if (fn.isObject())
    return sortWith(
        vm, self,
        [&](const Value& x, const Value& y) {
          Value args[] = {x, y};
          const double r = vm.toNumber(vm.call(fn, Value::null(), args));
          // Any sign is accepted from the script's function, and a NaN result counts as equal.
          const int c = r < 0 ? -1 : r > 0 ? 1 : 0;
          return flags & Descending ? -c : c;
        },
        flags);
  return sortWith(
      vm, self, [&](const Value& x, const Value& y) { return compareBy(vm, x, y, flags); }, flags);
}

// Sorts objects by one or more named fields. The fields are tried in order and the first that
// differs decides; if none differs, the stable sort keeps the two elements as they were.
Value sortOnA(Vm& vm, const Value& self, Args a) {
  std::vector<QString> fields;
  std::vector<int> flags;
  const Value names = arg(a, 0), opts = arg(a, 1);
  if (names.isObject() && names.o->kind == Kind::Array)
    for (const Value& v : names.o->elems) fields.push_back(vm.toString(v));
  else
    fields.push_back(vm.toString(names));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // An array of options is matched to the fields by position, and fields beyond its end get 0. A
    // single value applies to all fields.
    if (opts.isObject() && opts.o->kind == Kind::Array)
      flags.push_back(i < opts.o->elems.size() ? vm.toInt(opts.o->elems[i]) : 0);
    else
      flags.push_back(opts.isUndefined() ? 0 : vm.toInt(opts));
  }
  // UniqueSort and ReturnIndexedArray concern the whole result, so they are taken from the first
  // field's flags. The direction and comparison flags stay separate for each field.
  const int outer = flags.empty() ? 0 : flags[0];
  return sortWith(
      vm, self,
      [&](const Value& x, const Value& y) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
          // An element that is not an object counts as having undefined in each field.
          const Value fx = x.isObject() ? vm.get(x, fields[i]) : Value();
          const Value fy = y.isObject() ? vm.get(y, fields[i]) : Value();
          const int c = compareBy(vm, fx, fy, flags[i]);
          if (c) return c;
        }
        return 0;
      },
      outer);
}

Value arrayConstruct(Vm& vm, const Value&, Args a) {
  // A single number is a length, anything else is a list of elements: Array(3) has three undefined
  // slots, while Array("3") has one element and Array(3, 4) has two.
  if (a.size() == 1 && a[0].isNumber()) {
    const double n = a[0].num();
    if (!(n >= 0 && n == std::trunc(n)))
      vm.throwError(QStringLiteral("RangeError"),
                    QStringLiteral("Array index is not a positive integer (%1).").arg(n), 1005);
    vm.checkArrayLength(std::size_t(n));
    vm.noteGrowth(std::size_t(n) * sizeof(Value));  // measured before the elements exist
    return Value::object(vm.newArray(std::vector<Value>(std::size_t(n))));
  }
  return Value::object(vm.newArray(std::vector<Value>(a.begin(), a.end())));
}

Value vectorConstruct(Vm& vm, const Value& cls, Args a) {
  // The element type comes from the class object being constructed, so this one function serves
  // each Vector.<T> that vectorClass makes.
  Class* c = cls.o->classInfo;
  auto o = vm.newObject(c);
  o->kind = Kind::Vector;
  const double n = a.empty() ? 0 : vm.toNumber(a[0]);
  if (!(n >= 0 && n == std::trunc(n)))
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("The vector length %1 is not valid.").arg(n),
                  1005);
  vm.checkArrayLength(std::size_t(n));
  vm.noteGrowth(std::size_t(n) * sizeof(Value));
  // No element class means the untyped vector. A class with a primitive slot type passes that type
  // on, which also selects the fill value; other classes use the object type and fill with null.
  o->elemType = c->vectorOf
                    ? (c->vectorOf->primitive != SlotType::Any ? c->vectorOf->primitive : SlotType::Object)
                    : SlotType::Any;
  o->elemClass = c->vectorOf;
  o->elems.assign(std::size_t(n), vectorDefault(o->elemType));
  // Set after the elements have been filled in; from here on checkFixed guards the length.
  o->fixed = a.size() > 1 && vm.toBoolean(a[1]);
  return Value::object(o);
}

Value vectorCall(Vm& vm, const Value& cls, Args a) {
  // Vector.<T>(array): a new vector of the array's elements.
  Value v = vectorConstruct(vm, cls, {});
  const Value src = arg(a, 0);
  // The new vector starts empty and not fixed, and each element is coerced to its type. An
  // argument that is not a list gives an empty vector.
  if (src.isObject() && (src.o->kind == Kind::Array || src.o->kind == Kind::Vector))
    for (const Value& x : src.o->elems) v.o->elems.push_back(store(vm, v, x));
  return v;
}

Value fixedGet(Vm&, const Value& self, Args) { return Value::boolean(self.o->fixed); }
Value fixedSet(Vm& vm, const Value& self, Args a) {
  self.o->fixed = vm.toBoolean(arg(a, 0));
  return Value();
}

Value dictionaryConstruct(Vm& vm, const Value& cls, Args) {
  auto o = vm.newObject(cls.o->classInfo);
  o->kind = Kind::Dictionary;
  return Value::object(o);
}

}  // namespace

// Returns the one class for Vector.<elem>, creating it on first use; a null elem stands for "*".
// Repeated requests give the same pointer, so classes can be compared by address.
Class* Vm::vectorClass(Class* elem) {
  if (Class* c = cVector->applied[elem]) return c;
  Class* c = defineClass(QStringLiteral("__AS3__.vec"),
                         QStringLiteral("Vector.<%1>").arg(elem ? elem->qualified() : QStringLiteral("*")),
                         cObject, Kind::Vector);
  // The members are copied from the generic Vector at this moment. Anything defined on cVector
  // afterwards does not reach this class, so cVector must be complete before the first call.
  c->instance = cVector->instance;
  c->statics = cVector->statics;
  c->construct = vectorConstruct;
  c->call = vectorCall;
  c->vectorOf = elem;
  c->isVector = true;
  c->isFinal = true;
  cVector->applied[elem] = c;
  return c;
}

void Vm::installCollections() {
  cArray = defineClass(QString(), QStringLiteral("Array"), cObject, Kind::Array, false);
  cArray->construct = cArray->call = arrayConstruct;
  cVector = defineClass(QStringLiteral("__AS3__.vec"), QStringLiteral("Vector"), cObject, Kind::Vector);
  cVector->isVector = true;
  cVector->construct = vectorConstruct;
  // One table serves both classes, since the natives reach the storage through elems() and branch
  // on the kind where a Vector differs.
  for (Class* c : {cArray, cVector}) {
    defineAccessor(c, QStringLiteral("length"), lengthGet, lengthSet);
    struct {
      const char* name;
      NativeFn fn;
    } methods[] = {
        {"push", push},
        {"pop", popA},
        {"shift", shiftA},
        {"unshift", unshiftA},
        {"slice", sliceA},
        {"splice", spliceA},
        {"concat", concatA},
        {"join", joinA},
        {"toString", toStringA},
        {"toLocaleString", toStringA},
        {"reverse", reverseA},
        {"indexOf", indexOfA},
        {"lastIndexOf", lastIndexOfA},
        {"forEach", forEachA},
        {"map", mapA},
        {"filter", filterA},
        {"some", someA},
        {"every", everyA},
        {"sort", sortA},
        {"sortOn", sortOnA},
    };
    for (auto& m : methods) defineMethod(c, str(m.name), m.fn);
  }
  // Has to come before the vectorClass calls below, which copy cVector's members.
  defineAccessor(cVector, QStringLiteral("fixed"), fixedGet, fixedSet);
  defineConst(cArray, QStringLiteral("CASEINSENSITIVE"), Value::integer(CaseInsensitive));
  defineConst(cArray, QStringLiteral("DESCENDING"), Value::integer(Descending));
  defineConst(cArray, QStringLiteral("UNIQUESORT"), Value::integer(UniqueSort));
  defineConst(cArray, QStringLiteral("RETURNINDEXEDARRAY"), Value::integer(ReturnIndexedArray));
  defineConst(cArray, QStringLiteral("NUMERIC"), Value::integer(Numeric));
  // The common instantiations are classes of their own, as compilers name them.
  vectorClass(nullptr);
  cVectorObject = vectorClass(cObject);
  // These four classes must be set by now: a null pointer would quietly stand for the untyped
  // vector.
  for (Class* e : {cInt, cUint, cNumber, cString}) vectorClass(e);

  cDictionary = defineClass(QStringLiteral("flash.utils"), QStringLiteral("Dictionary"), cObject,
                            Kind::Dictionary, false);
  cDictionary->construct = dictionaryConstruct;
}

}  // namespace movie::avm2
