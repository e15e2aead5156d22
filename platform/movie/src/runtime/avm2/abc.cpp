#include "abc.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace movie::avm2 {
namespace {

// How an opcode's operands are encoded and what they index.
enum class Op : std::uint8_t {
  Invalid,
  None,
  Byte,
  Short,
  U30,
  Mn,
  MnArgs,
  Str,
  Int,
  UInt,
  Dbl,
  Ns,
  Local,
  Method,
  MethodArgs,
  Class,
  Exc,
  Branch,
  Switch,
  HasNext2,
  Debug,
  U30Args,
};

struct OpInfo {
  Op kind = Op::Invalid;
  const char* name = nullptr;
};

constexpr std::array<OpInfo, 256> makeTable() {
  std::array<OpInfo, 256> t{};
  auto set = [&](int op, Op k, const char* n) { t[static_cast<std::size_t>(op)] = {k, n}; };
  set(0x01, Op::None, "bkpt");
  set(0x02, Op::None, "nop");
  set(0x03, Op::None, "throw");
  set(0x04, Op::Mn, "getsuper");
  set(0x05, Op::Mn, "setsuper");
  set(0x06, Op::Str, "dxns");
  set(0x07, Op::None, "dxnslate");
  set(0x08, Op::Local, "kill");
  set(0x09, Op::None, "label");
  const char* branches[] = {"ifnlt", "ifnle", "ifngt", "ifnge", "jump", "iftrue",     "iffalse",   "ifeq",
                            "ifne",  "iflt",  "ifle",  "ifgt",  "ifge", "ifstricteq", "ifstrictne"};
  for (int i = 0; i < 15; ++i) set(0x0C + i, Op::Branch, branches[i]);
  set(0x1B, Op::Switch, "lookupswitch");
  set(0x1C, Op::None, "pushwith");
  set(0x1D, Op::None, "popscope");
  set(0x1E, Op::None, "nextname");
  set(0x1F, Op::None, "hasnext");
  set(0x20, Op::None, "pushnull");
  set(0x21, Op::None, "pushundefined");
  set(0x23, Op::None, "nextvalue");
  set(0x24, Op::Byte, "pushbyte");
  set(0x25, Op::Short, "pushshort");
  set(0x26, Op::None, "pushtrue");
  set(0x27, Op::None, "pushfalse");
  set(0x28, Op::None, "pushnan");
  set(0x29, Op::None, "pop");
  set(0x2A, Op::None, "dup");
  set(0x2B, Op::None, "swap");
  set(0x2C, Op::Str, "pushstring");
  set(0x2D, Op::Int, "pushint");
  set(0x2E, Op::UInt, "pushuint");
  set(0x2F, Op::Dbl, "pushdouble");
  set(0x30, Op::None, "pushscope");
  set(0x31, Op::Ns, "pushnamespace");
  set(0x32, Op::HasNext2, "hasnext2");
  set(0x40, Op::Method, "newfunction");
  set(0x41, Op::U30, "call");
  set(0x42, Op::U30, "construct");
  set(0x43, Op::U30Args, "callmethod");
  set(0x44, Op::MethodArgs, "callstatic");
  set(0x45, Op::MnArgs, "callsuper");
  set(0x46, Op::MnArgs, "callproperty");
  set(0x47, Op::None, "returnvoid");
  set(0x48, Op::None, "returnvalue");
  set(0x49, Op::U30, "constructsuper");
  set(0x4A, Op::MnArgs, "constructprop");
  set(0x4C, Op::MnArgs, "callproplex");
  set(0x4E, Op::MnArgs, "callsupervoid");
  set(0x4F, Op::MnArgs, "callpropvoid");
  set(0x50, Op::None, "sxi1");
  set(0x51, Op::None, "sxi8");
  set(0x52, Op::None, "sxi16");
  set(0x53, Op::U30, "applytype");
  set(0x55, Op::U30, "newobject");
  set(0x56, Op::U30, "newarray");
  set(0x57, Op::None, "newactivation");
  set(0x58, Op::Class, "newclass");
  set(0x59, Op::Mn, "getdescendants");
  set(0x5A, Op::Exc, "newcatch");
  set(0x5D, Op::Mn, "findpropstrict");
  set(0x5E, Op::Mn, "findproperty");
  set(0x5F, Op::Mn, "finddef");
  set(0x60, Op::Mn, "getlex");
  set(0x61, Op::Mn, "setproperty");
  set(0x62, Op::Local, "getlocal");
  set(0x63, Op::Local, "setlocal");
  set(0x64, Op::None, "getglobalscope");
  set(0x65, Op::Byte, "getscopeobject");
  set(0x66, Op::Mn, "getproperty");
  set(0x68, Op::Mn, "initproperty");
  set(0x6A, Op::Mn, "deleteproperty");
  set(0x6C, Op::U30, "getslot");
  set(0x6D, Op::U30, "setslot");
  set(0x6E, Op::U30, "getglobalslot");
  set(0x6F, Op::U30, "setglobalslot");
  set(0x70, Op::None, "convert_s");
  set(0x71, Op::None, "esc_xelem");
  set(0x72, Op::None, "esc_xattr");
  set(0x73, Op::None, "convert_i");
  set(0x74, Op::None, "convert_u");
  set(0x75, Op::None, "convert_d");
  set(0x76, Op::None, "convert_b");
  set(0x77, Op::None, "convert_o");
  set(0x78, Op::None, "checkfilter");
  set(0x80, Op::Mn, "coerce");
  set(0x81, Op::None, "coerce_b");
  set(0x82, Op::None, "coerce_a");
  set(0x83, Op::None, "coerce_i");
  set(0x84, Op::None, "coerce_d");
  set(0x85, Op::None, "coerce_s");
  set(0x86, Op::Mn, "astype");
  set(0x87, Op::None, "astypelate");
  set(0x88, Op::None, "coerce_u");
  set(0x89, Op::None, "coerce_o");
  set(0x90, Op::None, "negate");
  set(0x91, Op::None, "increment");
  set(0x92, Op::Local, "inclocal");
  set(0x93, Op::None, "decrement");
  set(0x94, Op::Local, "declocal");
  set(0x95, Op::None, "typeof");
  set(0x96, Op::None, "not");
  set(0x97, Op::None, "bitnot");
  const char* binary[] = {"add",         "subtract",      "multiply",     "divide",   "modulo",
                          "lshift",      "rshift",        "urshift",      "bitand",   "bitor",
                          "bitxor",      "equals",        "strictequals", "lessthan", "lessequals",
                          "greaterthan", "greaterequals", "instanceof"};
  for (int i = 0; i < 18; ++i) set(0xA0 + i, Op::None, binary[i]);
  set(0xB2, Op::Mn, "istype");
  set(0xB3, Op::None, "istypelate");
  set(0xB4, Op::None, "in");
  set(0xC0, Op::None, "increment_i");
  set(0xC1, Op::None, "decrement_i");
  set(0xC2, Op::Local, "inclocal_i");
  set(0xC3, Op::Local, "declocal_i");
  set(0xC4, Op::None, "negate_i");
  set(0xC5, Op::None, "add_i");
  set(0xC6, Op::None, "subtract_i");
  set(0xC7, Op::None, "multiply_i");
  const char* locals[] = {"getlocal_0", "getlocal_1", "getlocal_2", "getlocal_3",
                          "setlocal_0", "setlocal_1", "setlocal_2", "setlocal_3"};
  for (int i = 0; i < 8; ++i) set(0xD0 + i, Op::None, locals[i]);
  set(0xEF, Op::Debug, "debug");
  set(0xF0, Op::U30, "debugline");
  set(0xF1, Op::Str, "debugfile");
  set(0xF2, Op::U30, "bkptline");
  set(0xF3, Op::None, "timestamp");
  return t;
}

constexpr std::array<OpInfo, 256> kOps = makeTable();

struct Fault {
  std::size_t offset;
  std::string detail;
};

class Parser {
 public:
  Parser(std::span<const std::uint8_t> data, const AbcLimits& limits) : d_(data), limits_(limits) {}

  AbcResult run() {
    AbcResult result;
    if (!parse()) {
      result.error = {fault_.offset, fault_.detail};
      return result;
    }
    result.file = std::move(f_);
    return result;
  }

 private:
  bool fail(std::string detail, std::optional<std::size_t> at = {}) {
    if (!failed_) {
      failed_ = true;
      fault_ = {at.value_or(pos_), std::move(detail)};
    }
    return false;
  }
  bool need(std::size_t n) {
    if (failed_) return false;
    if (d_.size() - pos_ < n) return fail("the block ends inside a record");
    return true;
  }
  std::uint8_t u8() {
    if (!need(1)) return 0;
    return d_[pos_++];
  }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    const std::uint16_t v = static_cast<std::uint16_t>(d_[pos_] | (d_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t b = u8();
      if (failed_) return 0;
      v |= std::uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    return v;
  }
  std::int32_t s32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      const std::uint8_t b = u8();
      if (failed_) return 0;
      v |= std::uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    // Written as a u32 of the value's 32 bits: a negative one takes all five bytes, and a
    // shorter value is never negative (compilers write 0x123456 in three bytes).
    return static_cast<std::int32_t>(v);
  }
  std::uint32_t u30() { return u32() & 0x3FFFFFFF; }
  std::int32_t s24() {
    if (!need(3)) return 0;
    std::uint32_t v = d_[pos_] | (d_[pos_ + 1] << 8) | (d_[pos_ + 2] << 16);
    pos_ += 3;
    if (v & 0x800000) v |= 0xFF000000;
    return static_cast<std::int32_t>(v);
  }
  double d64() {
    if (!need(8)) return 0;
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | d_[pos_ + i];
    pos_ += 8;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  // A count that must fit the limit and the bytes left (each entry takes at least `least`).
  bool count(std::uint32_t& n, const char* what, std::size_t least = 1, std::size_t cap = 0) {
    const std::size_t at = pos_;
    n = u30();
    if (failed_) return false;
    if (!cap) cap = limits_.maxEntries;
    if (n > cap || std::size_t(n) * least > d_.size() - pos_ + least)
      return fail(
          std::string("the ") + what + " count " + std::to_string(n) + " is larger than the block allows",
          at);
    return true;
  }
  bool index(std::uint32_t v, std::size_t size, const char* what, std::size_t at, bool zeroOk = true) {
    if (failed_) return false;
    if (v >= size || (!zeroOk && v == 0))
      return fail(std::string(what) + " index " + std::to_string(v) + " is out of range (" +
                      std::to_string(size) + " entries)",
                  at);
    return true;
  }
  std::uint32_t ref(std::size_t size, const char* what, bool zeroOk = true) {
    const std::size_t at = pos_;
    const std::uint32_t v = u30();
    index(v, size, what, at, zeroOk);
    return v;
  }

  bool parse() {
    f_.minor = u16();
    f_.major = u16();
    if (failed_) return false;
    if (f_.major != 46) return fail("major version " + std::to_string(f_.major) + " is not 46", 2);
    return pool() && methods() && metadata() && classes() && scripts() && bodies() && finish();
  }

  bool pool() {
    std::uint32_t n;
    if (!count(n, "int pool")) return false;
    for (std::uint32_t i = 1; i < n && !failed_; ++i) f_.ints.push_back(s32());
    if (!count(n, "uint pool")) return false;
    for (std::uint32_t i = 1; i < n && !failed_; ++i) f_.uints.push_back(u32());
    if (!count(n, "double pool", 8)) return false;
    for (std::uint32_t i = 1; i < n && !failed_; ++i) f_.doubles.push_back(d64());
    if (!count(n, "string pool")) return false;
    for (std::uint32_t i = 1; i < n && !failed_; ++i) {
      const std::size_t at = pos_;
      const std::uint32_t len = u30();
      if (!need(len)) return fail("string " + std::to_string(i) + " runs past the block", at);
      f_.strings.emplace_back(reinterpret_cast<const char*>(d_.data() + pos_), len);
      pos_ += len;
    }
    if (!count(n, "namespace pool", 2)) return false;
    for (std::uint32_t i = 1; i < n && !failed_; ++i) {
      const std::size_t at = pos_;
      AbcNamespace ns;
      const std::uint8_t k = u8();
      switch (k) {
        case 0x08:
        case 0x16:
        case 0x17:
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x05:
          break;
        default:
          return fail("namespace kind " + std::to_string(k) + " is unknown", at);
      }
      ns.kind = static_cast<NsKind>(k);
      ns.name = ref(f_.strings.size(), "namespace name string");
      f_.namespaces.push_back(ns);
    }
    if (!count(n, "namespace set pool")) return false;
    for (std::uint32_t i = 1; i < n && !failed_; ++i) {
      std::uint32_t c;
      if (!count(c, "namespace set")) return false;
      std::vector<std::uint32_t> set;
      for (std::uint32_t j = 0; j < c && !failed_; ++j)
        set.push_back(ref(f_.namespaces.size(), "namespace set member", false));
      f_.nsSets.push_back(std::move(set));
    }
    if (!count(n, "multiname pool")) return false;
    const std::size_t mnStart = f_.multinames.size();
    std::vector<std::size_t> typeNameAt;
    for (std::uint32_t i = 1; i < n && !failed_; ++i) {
      const std::size_t at = pos_;
      AbcMultiname m;
      const std::uint8_t k = u8();
      m.kind = static_cast<MnKind>(k);
      switch (k) {
        case 0x07:
        case 0x0D:
          m.ns = ref(f_.namespaces.size(), "multiname namespace");
          m.name = ref(f_.strings.size(), "multiname name string");
          break;
        case 0x0F:
        case 0x10:
          m.name = ref(f_.strings.size(), "multiname name string");
          break;
        case 0x11:
        case 0x12:
          break;
        case 0x09:
        case 0x0E:
          m.name = ref(f_.strings.size(), "multiname name string");
          m.nsSet = ref(f_.nsSets.size(), "multiname namespace set", false);
          break;
        case 0x1B:
        case 0x1C:
          m.nsSet = ref(f_.nsSets.size(), "multiname namespace set", false);
          break;
        case 0x1D: {
          m.base = u30();
          std::uint32_t c;
          if (!count(c, "type parameter", 1, limits_.maxParams)) return false;
          for (std::uint32_t j = 0; j < c && !failed_; ++j) m.params.push_back(u30());
          typeNameAt.push_back(at);
          break;
        }
        default:
          return fail("multiname kind " + std::to_string(k) + " is unknown", at);
      }
      f_.multinames.push_back(std::move(m));
    }
    if (failed_) return false;
    // Type names may point forward, so they are checked once the pool is whole; a type name
    // must name a plain QName and take plain names, which rules out cycles.
    std::size_t t = 0;
    for (std::size_t i = mnStart; i < f_.multinames.size(); ++i) {
      const AbcMultiname& m = f_.multinames[i];
      if (m.kind != MnKind::TypeName) continue;
      const std::size_t at = typeNameAt[t++];
      auto plain = [&](std::uint32_t v) {
        return v > 0 && v < f_.multinames.size() && f_.multinames[v].kind != MnKind::TypeName;
      };
      if (!plain(m.base) || f_.multinames[m.base].kind != MnKind::QName)
        return fail("type name " + std::to_string(i) + " does not name a class", at);
      for (std::uint32_t p : m.params)
        if (p != 0 && !plain(p)) return fail("type name " + std::to_string(i) + " has a bad parameter", at);
    }
    return true;
  }

  bool constant(AbcConstant& c, std::size_t at) {
    switch (c.kind) {
      case 0x00:
      case 0x0A:
      case 0x0B:
      case 0x0C:
        return true;  // index unused
      case 0x01:
        return index(c.index, f_.strings.size(), "default string", at);
      case 0x03:
        return index(c.index, f_.ints.size(), "default int", at);
      case 0x04:
        return index(c.index, f_.uints.size(), "default uint", at);
      case 0x06:
        return index(c.index, f_.doubles.size(), "default double", at);
      case 0x08:
      case 0x16:
      case 0x17:
      case 0x18:
      case 0x19:
      case 0x1A:
      case 0x05:
        return index(c.index, f_.namespaces.size(), "default namespace", at);
      default:
        return fail("constant kind " + std::to_string(c.kind) + " is unknown", at);
    }
  }

  bool methods() {
    std::uint32_t n;
    if (!count(n, "method", 4)) return false;
    f_.methods.reserve(n);
    for (std::uint32_t i = 0; i < n && !failed_; ++i) {
      AbcMethod m;
      std::uint32_t params;
      if (!count(params, "parameter", 1, limits_.maxParams)) return false;
      m.returnType = ref(f_.multinames.size(), "return type");
      for (std::uint32_t p = 0; p < params && !failed_; ++p)
        m.paramTypes.push_back(ref(f_.multinames.size(), "parameter type"));
      m.name = ref(f_.strings.size(), "method name string");
      m.flags = u8();
      if (m.flags & AbcMethod::HasOptional) {
        const std::size_t at = pos_;
        std::uint32_t opts;
        if (!count(opts, "optional parameter", 2, limits_.maxParams)) return false;
        if (opts > params) return fail("more optional parameters than parameters", at);
        for (std::uint32_t o = 0; o < opts && !failed_; ++o) {
          AbcConstant c;
          const std::size_t cat = pos_;
          c.index = u30();
          c.kind = u8();
          if (!failed_ && !constant(c, cat)) return false;
          m.optional.push_back(c);
        }
      }
      if (m.flags & AbcMethod::HasParamNames)
        for (std::uint32_t p = 0; p < params && !failed_; ++p)
          m.paramNames.push_back(ref(f_.strings.size(), "parameter name"));
      f_.methods.push_back(std::move(m));
    }
    return !failed_;
  }

  bool metadata() {
    std::uint32_t n;
    if (!count(n, "metadata", 2)) return false;
    for (std::uint32_t i = 0; i < n && !failed_; ++i) {
      AbcMetadata md;
      md.name = ref(f_.strings.size(), "metadata name");
      std::uint32_t items;
      if (!count(items, "metadata item", 2)) return false;
      for (std::uint32_t j = 0; j < items && !failed_; ++j) {
        const std::uint32_t k = ref(f_.strings.size(), "metadata key");
        const std::uint32_t v = ref(f_.strings.size(), "metadata value");
        md.items.emplace_back(k, v);
      }
      f_.metadata.push_back(std::move(md));
    }
    return !failed_;
  }

  bool qname(std::uint32_t mn, std::size_t at) {
    if (!index(mn, f_.multinames.size(), "trait name", at, false)) return false;
    const MnKind k = f_.multinames[mn].kind;
    if (k != MnKind::QName && k != MnKind::QNameA) return fail("a trait name is not a QName", at);
    return true;
  }

  bool traits(std::vector<AbcTrait>& out) {
    std::uint32_t n;
    if (!count(n, "trait", 3, limits_.maxTraits)) return false;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n && !failed_; ++i) {
      AbcTrait t;
      const std::size_t at = pos_;
      t.name = u30();
      if (!qname(t.name, at)) return false;
      const std::size_t kat = pos_;
      const std::uint8_t kind = u8();
      if ((kind & 0x0F) > 6) return fail("trait kind " + std::to_string(kind & 0x0F) + " is unknown", kat);
      t.kind = static_cast<TraitKind>(kind & 0x0F);
      t.attributes = kind >> 4;
      t.slotId = u30();
      switch (t.kind) {
        case TraitKind::Slot:
        case TraitKind::Const: {
          t.typeName = ref(f_.multinames.size(), "slot type");
          const std::size_t cat = pos_;
          t.value.index = u30();
          if (t.value.index != 0) {
            t.value.kind = u8();
            if (!failed_ && !constant(t.value, cat)) return false;
          }
          break;
        }
        case TraitKind::Class:
          t.index = ref(classCount_, "trait class");
          break;
        default:
          t.index = ref(f_.methods.size(), "trait method");
          break;
      }
      if (t.attributes & 0x4) {
        std::uint32_t m;
        if (!count(m, "trait metadata")) return false;
        for (std::uint32_t j = 0; j < m && !failed_; ++j)
          t.metadata.push_back(ref(f_.metadata.size(), "trait metadata"));
      }
      out.push_back(std::move(t));
    }
    return !failed_;
  }

  bool classes() {
    std::uint32_t n;
    if (!count(n, "class", 6)) return false;
    classCount_ = n;
    for (std::uint32_t i = 0; i < n && !failed_; ++i) {
      AbcInstance inst;
      const std::size_t at = pos_;
      inst.name = u30();
      if (!qname(inst.name, at)) return false;
      inst.superName = ref(f_.multinames.size(), "super class name");
      inst.flags = u8();
      if (inst.flags & 0x08) inst.protectedNs = ref(f_.namespaces.size(), "protected namespace", false);
      std::uint32_t ifs;
      if (!count(ifs, "interface")) return false;
      for (std::uint32_t j = 0; j < ifs && !failed_; ++j)
        inst.interfaces.push_back(ref(f_.multinames.size(), "interface name", false));
      inst.iinit = ref(f_.methods.size(), "instance initialiser");
      if (!traits(inst.traits)) return false;
      f_.instances.push_back(std::move(inst));
    }
    for (std::uint32_t i = 0; i < n && !failed_; ++i) {
      AbcClass c;
      c.cinit = ref(f_.methods.size(), "class initialiser");
      if (!traits(c.traits)) return false;
      f_.classes.push_back(std::move(c));
    }
    return !failed_;
  }

  bool scripts() {
    std::uint32_t n;
    if (!count(n, "script", 2)) return false;
    for (std::uint32_t i = 0; i < n && !failed_; ++i) {
      AbcScript s;
      s.init = ref(f_.methods.size(), "script initialiser");
      if (!traits(s.traits)) return false;
      f_.scripts.push_back(std::move(s));
    }
    return !failed_;
  }

  bool bodies() {
    std::uint32_t n;
    if (!count(n, "method body", 7)) return false;
    for (std::uint32_t i = 0; i < n && !failed_; ++i) {
      AbcBody b;
      const std::size_t at = pos_;
      b.method = ref(f_.methods.size(), "body method");
      if (failed_) return false;
      if (f_.methods[b.method].body >= 0) return fail("a method has two bodies", at);
      b.maxStack = u30();
      b.localCount = u30();
      b.initScopeDepth = u30();
      b.maxScopeDepth = u30();
      if (failed_) return false;
      const AbcMethod& m = f_.methods[b.method];
      const std::size_t needLocals =
          1 + m.paramTypes.size() + ((m.flags & (AbcMethod::NeedRest | AbcMethod::NeedArguments)) ? 1 : 0);
      if (b.localCount < needLocals || b.localCount > 65535 || b.maxStack > 65535 ||
          b.maxScopeDepth > 65535 || b.initScopeDepth > b.maxScopeDepth)
        return fail("body " + std::to_string(i) + " has impossible stack or local sizes", at);
      const std::size_t cat = pos_;
      const std::uint32_t len = u30();
      if (!need(len)) return fail("the code of body " + std::to_string(i) + " runs past the block", cat);
      if (len == 0) return fail("body " + std::to_string(i) + " has no code", cat);
      const std::size_t codeStart = pos_;
      pos_ = codeStart + len;
      // The exception table comes after the code, and its handlers are entry points of it.
      struct RawException {
        std::uint32_t from, to, target;
        std::size_t at;
      };
      std::vector<RawException> raw;
      std::uint32_t ex;
      if (!count(ex, "exception", 5)) return false;
      for (std::uint32_t j = 0; j < ex && !failed_; ++j) {
        RawException r{0, 0, 0, pos_};
        r.from = u30();
        r.to = u30();
        r.target = u30();
        AbcException e;
        e.type = ref(f_.multinames.size(), "exception type");
        e.varName = ref(f_.multinames.size(), "exception variable");
        if (failed_) return false;
        if (r.from > len || r.to > len || r.target >= len || r.from > r.to)
          return fail(
              "exception " + std::to_string(j) + " of body " + std::to_string(i) + " lies outside the code",
              r.at);
        raw.push_back(r);
        b.exceptions.push_back(e);
      }
      const std::size_t afterExceptions = pos_;
      std::vector<std::size_t> entries{0};
      for (const RawException& r : raw) entries.push_back(r.target);
      std::vector<std::int32_t> at2instr;
      if (!code(b, codeStart, len, entries, at2instr)) return false;
      pos_ = afterExceptions;
      // A protected range starts and ends at the first instructions at or after its offsets.
      auto firstAtOrAfter = [&](std::size_t off) {
        while (off < len && at2instr[off] < 0) ++off;
        return off >= len ? static_cast<std::uint32_t>(b.code.size())
                          : static_cast<std::uint32_t>(at2instr[off]);
      };
      for (std::size_t j = 0; j < raw.size(); ++j) {
        b.exceptions[j].from = firstAtOrAfter(raw[j].from);
        b.exceptions[j].to = firstAtOrAfter(raw[j].to);
        b.exceptions[j].target = static_cast<std::uint32_t>(at2instr[raw[j].target]);
      }
      if (!traits(b.traits)) return false;
      f_.methods[b.method].body = static_cast<int>(f_.bodies.size());
      f_.bodies.push_back(std::move(b));
    }
    return !failed_;
  }

  // Decodes the instructions of one body that can be reached from its entry points, checking
  // every operand; bytes no path reaches (dead code after a jump) are never read as code.
  // The instructions come out in code order; branch targets are instruction indexes.
  bool code(AbcBody& b, std::size_t start, std::size_t len, const std::vector<std::size_t>& entries,
            std::vector<std::int32_t>& at2instr) {
    at2instr.assign(len, -1);
    std::vector<std::uint8_t> covered(len, 0);  // 1 start of an instruction, 2 inside one
    const std::size_t end = start + len;
    struct Pending {
      std::size_t instr;
      std::int64_t target;  // byte offset in the code
      int sw;               // switch table, or -1
      std::size_t entry;
    };
    std::vector<Pending> targets;
    std::vector<Instr> decoded;
    std::vector<std::size_t> work(entries.rbegin(), entries.rend());
    const auto saved = d_;
    d_ = d_.first(end);  // operands may not run past the code
    auto bad = [&](std::string why, std::size_t at) {
      d_ = saved;
      return fail(std::move(why), at);
    };
    while (!work.empty() && !failed_) {
      const std::size_t off = work.back();
      work.pop_back();
      if (off >= len) continue;  // falling off the end leaves the method
      if (covered[off] == 1) continue;
      if (covered[off] == 2)
        return bad("a branch lands inside the instruction before byte " + std::to_string(off), start + off);
      if (decoded.size() >= limits_.maxEntries) return bad("a body has too many instructions", start + off);
      pos_ = start + off;
      Instr in;
      in.offset = static_cast<std::uint32_t>(off);
      in.op = u8();
      const OpInfo& info = kOps[in.op];
      const std::size_t at = pos_ - 1;
      const std::size_t index = decoded.size();
      auto local = [&](std::uint32_t v) {
        if (v >= b.localCount) fail("local register " + std::to_string(v) + " is out of range", at);
        return static_cast<std::int32_t>(v);
      };
      bool fallsThrough = true;
      switch (info.kind) {
        case Op::Invalid:
          return bad("opcode 0x" + hex(in.op) + " is not a known instruction", at);
        case Op::None:
          fallsThrough = in.op != 0x47 && in.op != 0x48 && in.op != 0x03;
          break;
        case Op::Byte:
          in.a = static_cast<std::int8_t>(u8());
          break;
        case Op::Short:
          in.a = static_cast<std::int16_t>(u30());
          break;
        case Op::U30:
          in.a = static_cast<std::int32_t>(u30());
          break;
        case Op::Mn:
          in.a = static_cast<std::int32_t>(ref(f_.multinames.size(), "multiname", false));
          break;
        case Op::MnArgs:
          in.a = static_cast<std::int32_t>(ref(f_.multinames.size(), "multiname", false));
          in.b = static_cast<std::int32_t>(u30());
          break;
        case Op::U30Args:
          in.a = static_cast<std::int32_t>(u30());
          in.b = static_cast<std::int32_t>(u30());
          break;
        case Op::Str:
          in.a = static_cast<std::int32_t>(ref(f_.strings.size(), "string"));
          break;
        case Op::Int:
          in.a = static_cast<std::int32_t>(ref(f_.ints.size(), "int"));
          break;
        case Op::UInt:
          in.a = static_cast<std::int32_t>(ref(f_.uints.size(), "uint"));
          break;
        case Op::Dbl:
          in.a = static_cast<std::int32_t>(ref(f_.doubles.size(), "double"));
          break;
        case Op::Ns:
          in.a = static_cast<std::int32_t>(ref(f_.namespaces.size(), "namespace", false));
          break;
        case Op::Local:
          in.a = local(u30());
          break;
        case Op::Method:
          in.a = static_cast<std::int32_t>(ref(f_.methods.size(), "method"));
          break;
        case Op::MethodArgs:
          in.a = static_cast<std::int32_t>(ref(f_.methods.size(), "method"));
          in.b = static_cast<std::int32_t>(u30());
          break;
        case Op::Class:
          in.a = static_cast<std::int32_t>(ref(classCount_, "class"));
          break;
        case Op::Exc: {
          const std::uint32_t e = u30();
          if (!failed_ && e >= b.exceptions.size())
            return bad("newcatch names an exception the body does not have", at);
          in.a = static_cast<std::int32_t>(e);
          break;
        }
        case Op::HasNext2:
          in.a = local(u30());
          in.b = local(u30());
          break;
        case Op::Debug:
          u8();
          ref(f_.strings.size(), "debug name");
          u8();
          u30();
          break;
        case Op::Branch: {
          const std::int32_t rel = s24();
          const std::int64_t target = std::int64_t(pos_ - start) + rel;
          targets.push_back({index, target, -1, 0});
          if (target >= 0 && target <= std::int64_t(len)) work.push_back(std::size_t(target));
          fallsThrough = in.op != 0x10;
          break;
        }
        case Op::Switch: {
          const std::int64_t base = static_cast<std::int64_t>(off);
          const std::int32_t def = s24();
          const std::uint32_t cases = u30();
          if (!failed_ && std::size_t(cases) * 3 + 3 > end - pos_)
            return bad("lookupswitch has more cases than the code holds", at);
          in.a = static_cast<std::int32_t>(b.switches.size());
          in.b = static_cast<std::int32_t>(cases + 1);
          std::vector<std::int32_t> table(std::size_t(cases) + 2);
          auto add = [&](std::int64_t target, std::size_t entry) {
            targets.push_back({index, target, in.a, entry});
            if (target >= 0 && target <= std::int64_t(len)) work.push_back(std::size_t(target));
          };
          add(base + def, 0);
          for (std::uint32_t c = 0; c <= cases && !failed_; ++c) add(base + s24(), c + 1);
          b.switches.push_back(std::move(table));
          fallsThrough = false;
          break;
        }
      }
      if (failed_) break;
      const std::size_t next = pos_ - start;
      for (std::size_t k = off + 1; k < next; ++k) {
        if (covered[k] == 1)
          return bad("an instruction runs over the start of another at byte " + std::to_string(k), start + k);
        covered[k] = 2;
      }
      covered[off] = 1;
      at2instr[off] = static_cast<std::int32_t>(index);
      decoded.push_back(in);
      if (fallsThrough) work.push_back(next);
    }
    d_ = saved;
    if (failed_) return false;
    // Into code order, leaving out what does nothing (labels, nops, debug records): such an
    // instruction's offset stands for the next one that does something.
    auto noOp = [](std::uint8_t op) {
      return op == 0x01 || op == 0x02 || op == 0x09 || op == 0xEF || op == 0xF0 || op == 0xF1 || op == 0xF2 ||
             op == 0xF3;
    };
    std::vector<std::int32_t> order(decoded.size(), -1);  // decoded index -> position
    std::int32_t position = 0;
    std::vector<std::size_t> waiting;  // no-op offsets that take the next position
    for (std::size_t off = 0; off < len; ++off) {
      if (at2instr[off] < 0) continue;
      const std::size_t k = std::size_t(at2instr[off]);
      if (noOp(decoded[k].op)) {
        waiting.push_back(off);
        continue;
      }
      for (std::size_t w : waiting) at2instr[w] = position;
      waiting.clear();
      order[k] = position;
      at2instr[off] = position++;
    }
    for (std::size_t w : waiting) at2instr[w] = position;  // they lead off the end
    b.code.resize(std::size_t(position));
    for (std::size_t k = 0; k < decoded.size(); ++k)
      if (order[k] >= 0) b.code[std::size_t(order[k])] = decoded[k];
    for (const Pending& p : targets) {
      Instr& in = b.code[std::size_t(order[p.instr])];  // branches are never no-ops
      // A jump to the very end leaves the method, as falling off it does.
      const bool toEnd = p.target == static_cast<std::int64_t>(len);
      if (p.target < 0 || p.target > static_cast<std::int64_t>(len) ||
          (!toEnd && at2instr[std::size_t(p.target)] < 0))
        return fail(std::string(kOps[in.op].name) + " at " + std::to_string(in.offset) + " jumps to " +
                        std::to_string(p.target) + ", outside the instructions",
                    start + in.offset);
      const std::int32_t t =
          toEnd ? static_cast<std::int32_t>(b.code.size()) : at2instr[std::size_t(p.target)];
      if (p.sw < 0)
        in.b = t;
      else
        b.switches[std::size_t(p.sw)][p.entry] = t;
    }
    return true;
  }

  static std::string hex(unsigned v) {
    static const char* digits = "0123456789abcdef";
    return {digits[(v >> 4) & 15], digits[v & 15]};
  }

  bool finish() {
    if (f_.scripts.empty()) return fail("the block has no script");
    return true;
  }

  std::span<const std::uint8_t> d_;
  const AbcLimits& limits_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  Fault fault_{0, {}};
  std::size_t classCount_ = 0;
  AbcFile f_;
};

}  // namespace

AbcResult parseAbc(std::span<const std::uint8_t> data, const AbcLimits& limits) {
  return Parser(data, limits).run();
}

const char* opcodeName(std::uint8_t op) { return kOps[op].name; }

}  // namespace movie::avm2
