/*
 * Builds an AVM2 ABC block in memory and serialises it, along with the bodies of the DoABC and
 * SymbolClass tags. Code collects instruction bytes; the adders of Abc store entries and return
 * the index that later calls take, so a string comes before its namespace or name, and a method
 * before the class or script that uses it. Pool indices are 1-based because the format implies
 * entry 0, while method and class indices start at 0. Nothing is encoded until Abc::bytes() writes
 * the tables in the order the format fixes.
 */
#include "swfgen/abc.h"

#include <cstring>

namespace swfgen {

namespace {
// Low seven bits first, with the high bit set while more follow: 300 becomes AC 02. The do/while
// makes zero still take one byte.
void u30(std::vector<std::uint8_t>& out, std::uint32_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
}
// The shifts work on the unsigned copy, so zeros come in at the top: -1 is written as FF FF FF FF
// 0F.
void s32(std::vector<std::uint8_t>& out, std::int32_t v) {
  // Five 7-bit groups keep the sign for every value.
  std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 5; ++i) {
    std::uint8_t b = u & 0x7F;
    u >>= 7;
    if (i < 4) b |= 0x80;
    out.push_back(b);
  }
}
void traits(std::vector<std::uint8_t>& out, const std::vector<Abc::Trait>& ts) {
  u30(out, static_cast<std::uint32_t>(ts.size()));
  for (const Abc::Trait& t : ts) {
    u30(out, t.name);
    // One byte holds both: the kind in the low four bits, the attributes in the high four.
    out.push_back(static_cast<std::uint8_t>(t.kind | (t.attributes << 4)));
    // Kinds 0 and 6 are slot and const traits, whose layout has three fields; a value index of 0
    // means that no value-kind byte follows. The other kinds take just an id and a method or class
    // index.
    switch (t.kind) {
      case 0:
      case 6:
        u30(out, t.id);
        u30(out, 0);
        u30(out, 0);
        break;  // slot id, type *, no value
      default:
        u30(out, t.id);
        u30(out, t.index);
        break;
    }
  }
}
}  // namespace

Code& Code::u30(std::uint32_t v) {
  swfgen::u30(bytes_, v);
  return *this;
}

// Three bytes, low first, in two's complement: -4 becomes FC FF FF. Only the low 24 bits are kept.
Code& Code::s24(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  bytes_.push_back(static_cast<std::uint8_t>(u));
  bytes_.push_back(static_cast<std::uint8_t>(u >> 8));
  bytes_.push_back(static_cast<std::uint8_t>(u >> 16));
  return *this;
}

// The offset counts from the end of the instruction, so it is worked out after the opcode is in
// and adds the 3 operand bytes still to come. With the opcode at 10 and target 4, the end is 14
// and the offset -10.
Code& Code::branch(std::uint8_t o, std::size_t target) {
  op(o);
  const auto end = static_cast<std::int64_t>(bytes_.size()) + 3;
  return s24(static_cast<std::int32_t>(static_cast<std::int64_t>(target) - end));
}

// Equal strings share one entry, and entries are only appended, so an index already handed out
// stays valid.
std::uint32_t Abc::string(std::string_view s) {
  for (std::size_t i = 0; i < strings_.size(); ++i)
    if (strings_[i] == s) return static_cast<std::uint32_t>(i + 1);
  strings_.emplace_back(s);
  return static_cast<std::uint32_t>(strings_.size());
}

std::uint32_t Abc::integer(std::int32_t v) {
  ints_.push_back(v);
  return static_cast<std::uint32_t>(ints_.size());
}

std::uint32_t Abc::number(double v) {
  doubles_.push_back(v);
  return static_cast<std::uint32_t>(doubles_.size());
}

// Kind 0x05, a private namespace, gets a new entry on every call even under the same name, because
// two private namespaces are distinct. Other kinds are reused.
std::uint32_t Abc::ns(std::uint8_t kind, std::string_view uri) {
  const std::uint32_t s = string(uri);
  for (std::size_t i = 0; i < namespaces_.size(); ++i)
    if (namespaces_[i] == std::make_pair(kind, s) && kind != 0x05) return static_cast<std::uint32_t>(i + 1);
  namespaces_.emplace_back(kind, s);
  return static_cast<std::uint32_t>(namespaces_.size());
}

std::uint32_t Abc::qname(std::uint32_t n, std::string_view name) {
  const std::uint32_t s = string(name);
  for (std::size_t i = 0; i < qnames_.size(); ++i)
    if (qnames_[i] == std::make_pair(n, s)) return static_cast<std::uint32_t>(i + 1);
  qnames_.emplace_back(n, s);
  return static_cast<std::uint32_t>(qnames_.size());
}

// The index is 0-based and serves for both the method's signature and its body.
std::uint32_t Abc::method(const Code& code, std::uint32_t params, std::uint32_t localCount,
                          std::uint32_t maxStack, std::uint32_t maxScope) {
  methods_.push_back({params, localCount, maxStack, maxScope, code.bytes()});
  return static_cast<std::uint32_t>(methods_.size() - 1);
}

std::uint32_t Abc::klass(std::uint32_t name, std::uint32_t superName, std::uint32_t iinit,
                         std::uint32_t cinit, std::vector<Trait> instanceTraits,
                         std::vector<Trait> staticTraits, std::uint8_t flags) {
  classes_.push_back(
      {name, superName, iinit, cinit, flags, std::move(instanceTraits), std::move(staticTraits)});
  return static_cast<std::uint32_t>(classes_.size() - 1);
}

void Abc::script(std::uint32_t init, std::vector<Trait> ts) { scripts_.emplace_back(init, std::move(ts)); }

std::vector<std::uint8_t> Abc::bytes() const {
  std::vector<std::uint8_t> out = {16, 0, 46, 0};  // minor 16, major 46
  // A pool's count includes the implied entry 0, so three integers give 4, while an empty integer
  // or double pool is written as 0.
  u30(out, ints_.empty() ? 0 : static_cast<std::uint32_t>(ints_.size() + 1));
  for (std::int32_t v : ints_) s32(out, v);
  u30(out, 0);  // uints
  u30(out, doubles_.empty() ? 0 : static_cast<std::uint32_t>(doubles_.size() + 1));
  for (double d : doubles_) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // Shifting the bits out low byte first gives little-endian output whatever the host's byte
    // order.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  u30(out, static_cast<std::uint32_t>(strings_.size() + 1));
  for (const std::string& s : strings_) {
    u30(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  u30(out, static_cast<std::uint32_t>(namespaces_.size() + 1));
  for (auto [kind, name] : namespaces_) {
    out.push_back(kind);
    u30(out, name);
  }
  u30(out, 0);  // namespace sets
  u30(out, static_cast<std::uint32_t>(qnames_.size() + extraMultinames.size() + 1));
  for (auto [n, name] : qnames_) {
    out.push_back(0x07);
    u30(out, n);
    u30(out, name);
  }
  // Each raw entry must be one complete encoded multiname, since it counts as one above. Their
  // indices follow the last qname, so they are settled only once all qnames are added.
  for (const auto& raw : extraMultinames) out.insert(out.end(), raw.begin(), raw.end());
  u30(out, static_cast<std::uint32_t>(methods_.size()));
  for (const MethodRec& m : methods_) {
    u30(out, m.params);
    u30(out, 0);  // return type *
    for (std::uint32_t i = 0; i < m.params; ++i) u30(out, 0);
    u30(out, 0);       // no name
    out.push_back(0);  // flags
  }
  u30(out, 0);  // metadata
  u30(out, static_cast<std::uint32_t>(classes_.size()));
  for (const ClassRec& c : classes_) {
    u30(out, c.name);
    u30(out, c.superName);
    out.push_back(c.flags);
    u30(out, 0);  // interfaces
    u30(out, c.iinit);
    traits(out, c.instanceTraits);
  }
  // The second half of each class has no count of its own: it must match the instances above in
  // number and order.
  for (const ClassRec& c : classes_) {
    u30(out, c.cinit);
    traits(out, c.staticTraits);
  }
  u30(out, static_cast<std::uint32_t>(scripts_.size()));
  for (const auto& [init, ts] : scripts_) {
    u30(out, init);
    traits(out, ts);
  }
  u30(out, static_cast<std::uint32_t>(methods_.size()));
  for (std::size_t i = 0; i < methods_.size(); ++i) {
    const MethodRec& m = methods_[i];
    // Each body names its method by index, so bodies and signatures pair up one to one.
    u30(out, static_cast<std::uint32_t>(i));
    u30(out, m.maxStack);
    u30(out, m.localCount);
    u30(out, 0);
    u30(out, m.maxScope);
    u30(out, static_cast<std::uint32_t>(m.code.size()));
    out.insert(out.end(), m.code.begin(), m.code.end());
    u30(out, 0);  // exceptions
    u30(out, 0);  // traits
  }
  return out;
}

// A 32-bit little-endian flags field, where bit 0 asks for lazy initialisation, then the
// zero-terminated name and the block. The 5 in the reserve is those four bytes plus the
// terminator.
std::vector<std::uint8_t> doAbcBody(const std::vector<std::uint8_t>& abc, std::string_view name, bool lazy) {
  std::vector<std::uint8_t> out;
  out.reserve(abc.size() + name.size() + 5);
  out.push_back(lazy ? 1 : 0);
  for (int i = 0; i < 3; ++i) out.push_back(0);
  for (char ch : name) out.push_back(static_cast<std::uint8_t>(ch));
  out.push_back(0);
  for (std::uint8_t b : abc) out.push_back(b);
  return out;
}

// A 16-bit little-endian count, then for each symbol its 16-bit id and zero-terminated class name.
std::vector<std::uint8_t> symbolClassBody(const std::vector<std::pair<std::uint16_t, std::string>>& symbols) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(symbols.size()));
  out.push_back(static_cast<std::uint8_t>(symbols.size() >> 8));
  for (const auto& [id, name] : symbols) {
    out.push_back(static_cast<std::uint8_t>(id));
    out.push_back(static_cast<std::uint8_t>(id >> 8));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace swfgen
