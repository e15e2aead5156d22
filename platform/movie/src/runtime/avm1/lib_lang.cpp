// The language's own library beyond the core globals: Number's constants and conversions,
// String's Unicode case mapping and split limit, Array's sort options, Function.call/apply,
// and Object's reflection (ASSetPropFlags, isPrototypeOf, addProperty, watch, registerClass).
#include <cmath>
#include <limits>

#include "../display_object.h"
#include "../display_object.h"
#include "lib.h"
#include "strings.h"
#include "unicode_case.h"

namespace movie::avm1 {

using lib::arg;
using lib::define;

namespace {

// Extends the globals and prototypes that the Vm already holds. Plain additions are set by name,
// while Number, String and String's split are wrapped: the native found there is captured, called
// first, and its result adjusted, so the core library has to be installed before
// installLanguageLib runs. State is shared through hidden slots: "__value__" holds a wrapper
// object's primitive, "__watch__" holds an object's watchers, and "__classes__" on the global
// object carries what registerClass stores to registeredClassFor, which gives a clip its class.
// Script-sized work is charged with spend or checked against the heap before it is done.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// parseInt's digits from `i` on in `radix`; NaN when there are none.
double digitsOf(const std::string& s, std::size_t i, int radix) {
  // The sum is a double, so a long run of digits loses precision instead of overflowing as an
  // integer would.
  double out = 0;
  bool any = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'z' ? c - 'a' + 10
                  : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                         : 99;
    // 99 is above 36, the largest radix passed in, so a character that is no digit at all ends the
    // scan just as a digit too large does. "12z" in radix 10 gives 12.
    if (d >= radix) break;
    out = out * radix + d;
    any = true;
  }
  return any ? out : kNaN;
}

// A string of octal digits after a leading 0 ("017"), read as octal; else nothing.
bool octalString(const std::string& s, double& out) {
  std::size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
  // At least one character must follow the zero, so a plain "0" or "-0" is not octal. The scan
  // below also turns down "089", whose 8 and 9 are no octal digits, and leaves it to the caller's
  // decimal reading.
  if (s.size() < i + 2 || s[i] != '0') return false;
  for (std::size_t j = i; j < s.size(); ++j)
    if (s[j] < '0' || s[j] > '7') return false;
  // The digits start after the sign, which is put back here: "-017" is 1 * 8 + 7 = 15, negated to
  // -15.
  out = digitsOf(s, i, 8) * (s[0] == '-' ? -1 : 1);
  return true;
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  // A non-blank character was found above, so the backward search finds one too, and the length is
  // at least 1.
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The primitive inside a wrapper object, or the value itself.
Value primitive(const Value& v) {
  // This is the slot that the Number wrapper below rewrites for octal strings, so valueOf on such
  // an object sees the corrected number.
  if (const Value* p = lib::field(v, "__value__")) return *p;
  return v;
}

// The values are separate bits, so scripts can add them: 18 is kNumeric with kDescending, numbers
// from high to low. kUniqueSort and kReturnIndexedArray concern the whole sort and are read from
// the first option alone; the other three can differ per field.
enum SortFlag {
  kCaseInsensitive = 1,
  kDescending = 2,
  kUniqueSort = 4,
  kReturnIndexedArray = 8,
  kNumeric = 16
};

// Array.sort and sortOn: orders by `keys(value)` (one key per field), each with its options.
// A comparator function takes the place of the keys when given.
Value sortArray(Vm& v, const Value& self, const std::vector<std::string>& fields,
                const std::vector<int>& options, const Value& cmp) {
  // Anything but an array comes back as it is, without an error.
  if (!self.isObject() || !self.object()->isArray) return self;
  Object& arr = *self.object();
  const std::size_t n = arr.elements.size();
  const std::size_t nk = std::max<std::size_t>(fields.size(), 1);
  // The memory is asked for in one go before anything is copied. Per element it counts a Value
  // each for `before` and `sorted`, nk key Values with their vector, and index space. When this is
  // refused the array has not been touched.
  if (!v.canGrow(n * (sizeof(Value) * (2 + nk) + sizeof(std::vector<Value>) + 2 * sizeof(std::size_t))))
    return Value();
  // The comparator is the movie's and may change the array: the sort works on what was there.
  const std::vector<Value> before = arr.elements;
  // Keys once per element: a movie's toString runs n times, not n log n.
  std::vector<std::vector<Value>> keys(n);
  v.spend(n * nk);
  for (std::size_t i = 0; i < n; ++i) {
    const Value e = before[i];
    // With no field names nk is 1 and the element itself is the key, which is how plain sort uses
    // this loop. Reading from `before` keeps keys[i] paired with its element even if a toString
    // changes the array meanwhile.
    for (std::size_t f = 0; f < nk; ++f) {
      Value k = fields.empty() ? e : v.getMember(e, fields[f]);
      // When there are fewer options than fields, the last option covers the rest: options {2, 16}
      // with three fields gives 2, 16, 16. The compare step picks options the same way, and must,
      // since it reads each key as the number or string that was made here.
      const int opt = options.empty() ? 0 : options[std::min(f, options.size() - 1)];
      if (opt & kNumeric)
        k = Value(v.toNumber(k));
      else
        k = Value(v.toString(k));
      keys[i].push_back(k);
    }
  }
  auto compare = [&](std::size_t a, std::size_t b) -> int {
    // Once the budget is used up every pair counts as equal, so the sort runs to its end without
    // calling the script again.
    if (v.exhausted()) return 0;
    v.spend(1);
    if (cmp.isObject()) {
      // A comparator result that is NaN is neither below nor above zero and so counts as equal. Of
      // the options, kDescending still applies to the comparator's answer here, while kNumeric and
      // kCaseInsensitive have no say in it.
      const double r = v.toNumber(v.call(cmp, Value(), {before[a], before[b]}));
      const int opt = options.empty() ? 0 : options[0];
      const int c = r < 0 ? -1 : r > 0 ? 1 : 0;
      return opt & kDescending ? -c : c;
    }
    for (std::size_t f = 0; f < nk; ++f) {
      const int opt = options.empty() ? 0 : options[std::min(f, options.size() - 1)];
      int c = 0;
      if (opt & kNumeric) {
        const double x = keys[a][f].rawNumber(), y = keys[b][f].rawNumber();
        // A NaN key ties with whatever it meets, so the next field decides.
        c = x < y ? -1 : x > y ? 1 : 0;
      } else if (opt & kCaseInsensitive) {
        c = compareCaseless(keys[a][f].rawString(), keys[b][f].rawString());
      } else {
        // This is byte order, in which "Z" sorts before "a". The result is cut down to -1, 0 or 1
        // so that it can be negated below.
        c = keys[a][f].rawString().compare(keys[b][f].rawString());
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
      }
      // The flip is made per field, before the result is tested, so one field can run downwards
      // while the next runs upwards.
      if (opt & kDescending) c = -c;
      if (c) return c;
    }
    return 0;
  };
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // What gets sorted is positions, not values, because a position finds both the element in
  // `before` and its keys. The same list then serves as the answer for kReturnIndexedArray.
  lib::mergeSort(order, [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
  const int first = options.empty() ? 0 : options[0];
  // Equal elements are neighbours after the sort, so comparing each with the one before it is
  // enough. A duplicate returns 0 while the array still has its old order.
  if (first & kUniqueSort)
    for (std::size_t i = 1; i < n; ++i)
      if (compare(order[i - 1], order[i]) == 0) return Value(0);
  // The array itself stays unsorted here: [30, 10, 20] sorted as numbers returns [1, 2, 0], the
  // old positions in their new order.
  if (first & kReturnIndexedArray) {
    std::vector<Value> idx;
    idx.reserve(n);
    for (auto i : order) idx.emplace_back(static_cast<double>(i));
    return Value(v.newArray(std::move(idx)));
  }
  std::vector<Value> sorted;
  sorted.reserve(n);
  for (auto i : order) sorted.push_back(before[i]);
  // This replaces the whole contents, so elements that a comparator added or removed during the
  // sort are lost. The recount has to follow because the elements were assigned directly.
  arr.elements = std::move(sorted);
  arr.recount();
  return self;
}

// ASSetPropFlags's names: null for all, a comma-separated string, or an array.
std::vector<std::string> propNames(Vm& v, const Value& names, bool& all) {
  std::vector<std::string> out;
  // With `all` set the returned list is empty, so the caller has to test the flag and not the
  // list.
  all = names.isNull() || names.isUndefined();
  if (all) return out;
  if (names.isObject() && names.object()->isArray) {
    // Names go through v.key so that they have the form under which slots are looked up.
    for (const auto& e : names.object()->elements) out.push_back(v.key(v.toString(e)));
    return out;
  }
  const std::string s = v.toString(names);
  std::size_t at = 0;
  // The test is <= so that an empty piece still counts: "a," gives "a" and "". Blanks are kept, so
  // "a, b" gives "a" and " b".
  while (at <= s.size()) {
    const auto comma = s.find(',', at);
    out.push_back(v.key(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

}  // namespace

// Finds the class registered for a clip by going from its charId to the export names and from a
// name to the "__classes__" table. The clip's variables then get the class's prototype as their
// proto, and the class is returned; its constructor is not run here. An empty Value means that no
// class was applied.
Value registeredClassFor(Vm& vm, rt::DisplayObject& obj) {
  const Value* t = vm.global()->findOwn("__classes__");
  // A movie that has registered no class leaves here, before the exports are walked.
  if (!t || !t->isObject() || t->object()->slots.empty() || !obj.asClip()) return {};
  const ObjectPtr table = t->object();
  for (const auto& [name, id] : vm.host().movie().exports) {
    if (id != obj.charId) continue;
    const Value* cls = table->findOwn(name);
    // One character can be exported under several names, so a name without a class moves on to the
    // next. A class whose prototype is not an object ends the search instead.
    if (!cls || !cls->isObject()) continue;
    const Value proto = vm.getMember(*cls, "prototype");
    if (!proto.isObject()) return {};
    vm.clipVars(obj)->proto = proto.object();
    return *cls;
  }
  return {};
}

namespace {

// Number: its constants and the global conversions.
void installNumberExtras(Vm& vm) {
  if (ObjectPtr number = lib::global(vm, "Number")) {
    lib::constant(vm, number, "MAX_VALUE", Value(std::numeric_limits<double>::max()));
    // denorm_min is the smallest positive double, about 4.9e-324; numeric_limits' min() would give
    // the smallest normal one, about 2.2e-308.
    lib::constant(vm, number, "MIN_VALUE", Value(std::numeric_limits<double>::denorm_min()));
    lib::constant(vm, number, "NaN", Value(kNaN));
    lib::constant(vm, number, "POSITIVE_INFINITY", Value(kInf));
    lib::constant(vm, number, "NEGATIVE_INFINITY", Value(-kInf));
    // Number(x) as a function reads octal strings the way parseInt does.
    auto base = number->native;
    // The old native is captured by value because this assignment overwrites the slot it came
    // from.
    number->native = [base](Vm& v, const Value& self, std::vector<Value>& a) {
      Value r = base(v, self, a);
      double oct = 0;
      if (!a.empty() && a[0].isString() && v.version() >= 5) {
        const std::string s = trimmed(a[0].rawString());
        // The base conversion has already run, and its result is replaced only when the whole
        // trimmed string is octal: "017" gives 15, while "018" keeps what the base returned.
        if (!s.empty() && octalString(s, oct)) {
          r = Value(oct);
          // When self is an object the number is also kept inside it, so returning r alone would
          // leave the earlier value in the wrapper.
          if (self.isObject()) self.object()->set("__value__", "__value__", r);
        }
      }
      return r;
    };
  }
  if (ObjectPtr np = lib::prototypeOf(vm, "Number"))
    define(vm, np, "valueOf",
           [](Vm& v, const Value& self, std::vector<Value>&) { return Value(v.toNumber(primitive(self))); });
  if (ObjectPtr bp = lib::prototypeOf(vm, "Boolean")) {
    define(vm, bp, "toString", [](Vm& v, const Value& self, std::vector<Value>&) {
      return Value(v.toBool(primitive(self)) ? "true" : "false");
    });
    define(vm, bp, "valueOf",
           [](Vm& v, const Value& self, std::vector<Value>&) { return Value(v.toBool(primitive(self))); });
  }
  lib::constant(vm, vm.global(), "NaN", Value(kNaN));
  lib::constant(vm, vm.global(), "Infinity", Value(kInf));
  define(vm, vm.global(), "parseInt", [](Vm& v, const Value&, std::vector<Value>& a) {
    const std::string s = trimmed(v.toString(arg(a, 0)));
    if (s.empty()) return Value(kNaN);
    // Zero stands for "choose the radix from the prefix", so an explicit 0 behaves like a missing
    // argument.
    int radix = a.size() > 1 ? clampToInt(v.toNumber(a[1])) : 0;
    std::size_t i = 0;
    const bool neg = s[0] == '-';
    // The sign is stepped over before the prefix is looked at, so "-0x1F" is read as hexadecimal
    // and gives -31.
    if (s[0] == '-' || s[0] == '+') ++i;
    if ((radix == 0 || radix == 16) && s.size() > i + 1 && s[i] == '0' &&
        (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      radix = 16;
      // With the prefix skipped, "0x" alone has no digits left and gives NaN. In radix 10 the
      // prefix is not skipped, and "0x1F" stops at the x with 0.
      i += 2;
    } else if (radix == 0 && s.size() > i + 1 && s[i] == '0') {
      // "010" gives 8, and "09" gives 0 because the scan stops at the 9. An explicit radix of 10
      // does not come here, so "010" then gives 10.
      radix = 8;  // a leading 0 means octal
    }
    if (radix == 0) radix = 10;
    // This must come after the default is filled in, or the 0 for "no radix" would be turned down
    // too.
    if (radix < 2 || radix > 36) return Value(kNaN);
    const double d = digitsOf(s, i, radix);
    return Value(neg ? -d : d);
  });
}

// String: the methods beyond the core ones.
void installStringExtras(Vm& vm) {
  ObjectPtr sp = lib::prototypeOf(vm, "String");
  auto text = [](Vm& v, const Value& self) {
    // Work is charged by length, one unit per 256 bytes: 1000 bytes cost 3, and fewer than 256
    // cost nothing.
    if (self.isString()) v.spend(self.rawString().size() >> 8);
    return v.toString(primitive(self));
  };
  if (ObjectPtr string = lib::global(vm, "String")) {
    // new String("abc") knows its length like the primitive does.
    auto base = string->native;
    string->native = [base](Vm& v, const Value& self, std::vector<Value>& a) {
      Value r = base(v, self, a);
      // The length is set once, at construction, and counted by utf8Length for the movie's
      // version, not in bytes. findSlot can be used without a test because set has just made the
      // slot.
      if (self.isObject() && r.isString()) {
        self.object()->set(v.key("length"), "length",
                           Value(static_cast<double>(utf8Length(r.rawString(), v.version()))));
        self.object()->findSlot(v.key("length"))->flags |= Object::kDontEnum;
      }
      return r;
    };
  }
  if (sp) {
    // Builds the native for one direction. `text` and `upper` are captured by value since the
    // natives outlive this installer.
    auto caseMap = [text](bool upper) {
      return [text, upper](Vm& v, const Value& self, std::vector<Value>&) {
        return v.makeString(changeCase(text(v, self), upper));
      };
    };
    define(vm, sp, "toUpperCase", caseMap(true));
    define(vm, sp, "toLowerCase", caseMap(false));
    define(vm, sp, "concat", [text](Vm& v, const Value& self, std::vector<Value>& a) {
      std::string s = text(v, self);
      for (const auto& x : a) {
        const std::string part = v.toString(x);
        // Past the cap, the last join says so and gives the empty string.
        if (s.size() + part.size() > kMaxStringBytes) return v.concat(s, part);
        s += part;
      }
      v.spend(s.size() >> 10);
      return v.makeString(std::move(s));
    });
    // split(separator, limit): at most `limit` parts.
    const Value* split = sp->findOwn(vm.key("split"));
    if (split && split->isObject() && split->object()->native) {
      auto base = split->object()->native;
      define(vm, sp, "split", [base](Vm& v, const Value& self, std::vector<Value>& a) {
        // The base gets the separator alone, so the limit is left to the code below. The min keeps
        // the range valid when split is called without arguments.
        std::vector<Value> first(a.begin(),
                                 a.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(a.size(), 1)));
        Value r = base(v, self, first);
        if (a.size() < 2 || a[1].isUndefined() || !r.isObject()) return r;
        const double limit = v.toNumber(a[1]);
        auto& el = r.object()->elements;
        // A negative or NaN limit fails the first test and leaves the parts as they are. The
        // second test means that resize can only shrink: "a,b,c,d" with limit 2 keeps "a" and "b",
        // and 2.7 also keeps two.
        if (limit >= 0 && limit < static_cast<double>(el.size())) el.resize(static_cast<std::size_t>(limit));
        r.object()->recount();
        return r;
      });
    }
  }
}

// Array: sort options and the sorting methods.
void installArrayExtras(Vm& vm) {
  if (ObjectPtr array = lib::global(vm, "Array")) {
    const std::pair<const char*, int> flags[] = {{"CASEINSENSITIVE", kCaseInsensitive},
                                                 {"DESCENDING", kDescending},
                                                 {"UNIQUESORT", kUniqueSort},
                                                 {"RETURNINDEXEDARRAY", kReturnIndexedArray},
                                                 {"NUMERIC", kNumeric}};
    for (auto [name, bit] : flags) lib::constant(vm, array, name, Value(bit));
  }
  if (ObjectPtr ap = lib::prototypeOf(vm, "Array")) {
    // sort(), sort(compare), sort(options), sort(compare, options)
    define(vm, ap, "sort", [](Vm& v, const Value& self, std::vector<Value>& a) {
      Value cmp;
      std::size_t at = 0;
      // A function in first place moves the options to the second argument; otherwise the first
      // argument is taken as the options.
      if (!a.empty() && a[0].isObject() && a[0].object()->isFunction()) {
        cmp = a[0];
        at = 1;
      }
      std::vector<int> options;
      if (a.size() > at) options.push_back(clampToInt(v.toNumber(a[at])));
      return sortArray(v, self, {}, options, cmp);
    });
    // sortOn("name") or sortOn(["a", "b"], [options...]) or sortOn(names, options)
    define(vm, ap, "sortOn", [](Vm& v, const Value& self, std::vector<Value>& a) {
      std::vector<std::string> fields;
      std::vector<int> options;
      const Value names = arg(a, 0);
      if (names.isObject() && names.object()->isArray) {
        for (const auto& e : names.object()->elements) fields.push_back(v.toString(e));
      } else if (!names.isUndefined()) {
        fields.push_back(v.toString(names));
      }
      // An empty field list has to stop here, because sortArray would take it to mean sorting by
      // the elements themselves.
      if (fields.empty()) return self;
      const Value opt = arg(a, 1);
      if (opt.isObject() && opt.object()->isArray) {
        // Options pair with the field names by position.
        for (const auto& e : opt.object()->elements) options.push_back(clampToInt(v.toNumber(e)));
      } else if (!opt.isUndefined()) {
        options.push_back(clampToInt(v.toNumber(opt)));
      }
      return sortArray(v, self, fields, options, Value());
    });
  }
}

// Function: call and apply.
void installFunctionExtras(Vm& vm) {
  ObjectPtr fp = lib::prototypeOf(vm, "Function");
  if (!fp) {
    // Functions share one prototype object; give it a name so scripts can extend it.
    const Value any = Value(vm.newFunction({}));
    fp = any.object()->proto;
    if (fp) {
      auto ctor = vm.newFunction([](Vm&, const Value&, std::vector<Value>&) { return Value(); });
      ctor->set(vm.key("prototype"), "prototype", Value(fp));
      vm.global()->set(vm.key("Function"), "Function", Value(ctor));
    }
  }
  if (fp) {
    define(vm, fp, "call", [](Vm& v, const Value& self, std::vector<Value>& a) {
      const Value thisArg = arg(a, 0);
      // The first argument is `this` and the rest are passed on: f.call(o, 1, 2) runs f on o with
      // 1 and 2. The min covers a call without arguments.
      std::vector<Value> rest(a.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(a.size(), 1)),
                              a.end());
      return v.call(self, thisArg, std::move(rest));
    });
    define(vm, fp, "apply", [](Vm& v, const Value& self, std::vector<Value>& a) {
      const Value thisArg = arg(a, 0), list = arg(a, 1);
      std::vector<Value> args;
      // A list that is not an array is ignored, and the function is called without arguments.
      if (list.isObject() && list.object()->isArray) {
        if (list.object()->elements.size() > kMaxCallArgs) {
          v.warnOnce("too many arguments", "movie script: a call with more than 4096 arguments; not made");
          return Value();
        }
        args = list.object()->elements;
        v.spend(args.size());
      }
      return v.call(self, thisArg, std::move(args));
    });
  }
}

// Object: reflection (addProperty, watch, registerClass...) and ASSetPropFlags.
void installObjectExtras(Vm& vm) {
  ObjectPtr op = lib::prototypeOf(vm, "Object");
  if (op) {
    define(vm, op, "valueOf", [](Vm&, const Value& self, std::vector<Value>&) { return self; });
    define(vm, op, "isPrototypeOf", [](Vm&, const Value& self, std::vector<Value>& a) {
      const Value o = arg(a, 0);
      if (!self.isObject() || !o.isObject()) return Value(false);
      bool found = false;
      // The walk starts at the proto of `o`, not at `o`, so an object does not count as its own
      // prototype merely by being itself.
      forEachInChain(o.object()->proto.get(), [&](Object& x) { return found = &x == self.object().get(); });
      return Value(found);
    });
    define(vm, op, "propertyIsEnumerable", [](Vm& v, const Value& self, std::vector<Value>& a) {
      if (!self.isObject()) return Value(false);
      const Object::Slot* s = self.object()->findSlot(v.key(v.toString(arg(a, 0))));
      // Names that begin with "__" are reported as not enumerable whatever their flags say, which
      // covers the hidden slots used in this library.
      return Value(s && !(s->flags & Object::kDontEnum) && s->name.rfind("__", 0) != 0);
    });
    define(vm, op, "addProperty", [](Vm& v, const Value& self, std::vector<Value>& a) {
      const std::string name = v.toString(arg(a, 0));
      const Value get = arg(a, 1), set = arg(a, 2);
      auto isFn = [](const Value& f) { return f.isObject() && f.object()->isFunction(); };
      ObjectPtr target = self.isObject()                   ? self.object()
                         : self.isClip() && self.clipPtr() ? v.clipVars(*self.clipPtr())
                                                           : nullptr;
      // The setter has to be a function or an explicit null; null makes a property that has a
      // getter and no "set" entry.
      if (!target || name.empty() || !isFn(get) || !(set.isNull() || isFn(set)) || v.heapFull())
        return Value(false);
      auto acc = v.newObject();
      acc->isAccessor = true;
      // Without a prototype, looking up "set" on a getter-only accessor cannot find something
      // inherited.
      acc->proto.reset();
      acc->set("get", "get", get);
      if (isFn(set)) acc->set("set", "set", set);
      // The accessor is stored in the property's own slot and takes the place of a value already
      // there.
      target->set(v.key(name), name, Value(acc));
      return Value(true);
    });
    define(vm, op, "watch", [](Vm& v, const Value& self, std::vector<Value>& a) {
      const std::string name = v.toString(arg(a, 0));
      const Value fn = arg(a, 1);
      // A clip's watchers sit on its variables, where its members are stored.
      ObjectPtr owner = self.isObject()                   ? self.object()
                        : self.isClip() && self.clipPtr() ? v.clipVars(*self.clipPtr())
                                                          : nullptr;
      if (!owner || name.empty() || !fn.isObject() || !fn.object()->isFunction() || v.heapFull())
        return Value(false);
      Object& o = *owner;
      // Watchers live in one table per object, made at the first watch and kept out of enumeration
      // by its flag. Its keys are property names.
      const Value* w = o.findOwn("__watch__");
      ObjectPtr table = w && w->isObject() ? w->object() : nullptr;
      if (!table) {
        table = v.newObject();
        table->proto.reset();
        o.set("__watch__", "__watch__", Value(table));
        o.findSlot("__watch__")->flags |= Object::kDontEnum;
      }
      // The entry is a pair of the callback and the script's extra argument. Watching the same
      // name again replaces the earlier pair, so a property has one watcher at a time.
      table->set(v.key(name), name, Value(v.newArray({fn, arg(a, 2)})));
      return Value(true);
    });
    define(vm, op, "unwatch", [](Vm& v, const Value& self, std::vector<Value>& a) {
      ObjectPtr owner = self.isObject()                   ? self.object()
                        : self.isClip() && self.clipPtr() ? v.clipVars(*self.clipPtr())
                                                          : nullptr;
      // The table is looked up but not created, so unwatch on an object without watchers returns
      // false.
      const Value* w = owner ? owner->findOwn("__watch__") : nullptr;
      return Value(w && w->isObject() && w->object()->remove(v.key(v.toString(arg(a, 0)))));
    });
  }
  if (ObjectPtr object = lib::global(vm, "Object")) {
    // Object.registerClass(symbol, class): clips attached from that symbol take the class.
    define(vm, object, "registerClass", [](Vm& v, const Value&, std::vector<Value>& a) {
      const std::string symbol = v.toString(arg(a, 0));
      if (symbol.empty() || v.heapFull()) return Value(false);
      const Value* t = v.global()->findOwn("__classes__");
      ObjectPtr table = t && t->isObject() ? t->object() : nullptr;
      if (!table) {
        table = v.newObject();
        table->proto.reset();
        v.global()->set("__classes__", "__classes__", Value(table));
        v.global()->findSlot("__classes__")->flags |= Object::kDontEnum;
      }
      // The symbol is stored as spelled, without v.key, to match registeredClassFor, which looks
      // up the export names in the same way. A second argument that is not a function removes the
      // registration, and the call still returns true.
      const Value cls = arg(a, 1);
      if (cls.isObject() && cls.object()->isFunction())
        table->set(symbol, symbol, cls);
      else
        table->remove(symbol);
      return Value(true);
    });
  }
  // ASSetPropFlags(object, names, set, clear)
  define(vm, vm.global(), "ASSetPropFlags", [](Vm& v, const Value&, std::vector<Value>& a) {
    const Value target = arg(a, 0);
    ObjectPtr o = target.isObject()                     ? target.object()
                  : target.isClip() && target.clipPtr() ? v.clipVars(*target.clipPtr())
                                                        : nullptr;
    // A target that is neither an object nor a live clip makes the call do nothing.
    if (!o) return Value();
    const int set = clampToInt(v.toNumber(arg(a, 2))),
              clear = a.size() > 3 ? clampToInt(v.toNumber(a[3])) : 0;
    bool all = false;
    const auto names = propNames(v, arg(a, 1), all);
    v.spend(all ? o->slots.size() : names.size());
    auto apply = [&](Object::Slot& s) {
      // Clearing comes before setting, so a bit named in both ends up set. The mask keeps the
      // three low bits: flags 5 with set 2 and clear 1 go from 5 to 4 to 6.
      s.flags = static_cast<std::uint8_t>(((s.flags & ~clear) | set) & 7);
    };
    if (all) {
      for (auto& s : o->slots) apply(s);
    } else {
      // Names without a slot are passed over; no property is created to carry flags.
      for (const auto& k : names)
        if (Object::Slot* s = o->findSlot(k)) apply(*s);
    }
    return Value();
  });
}

}  // namespace

// Meant to run once per Vm: a second call would put another wrapper around Number, String and
// split.
void installLanguageLib(Vm& vm) {
  installNumberExtras(vm);
  installStringExtras(vm);
  installArrayExtras(vm);
  installFunctionExtras(vm);
  installObjectExtras(vm);
}

}  // namespace movie::avm1
