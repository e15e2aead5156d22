#pragma once
// A writer of ABC blocks (ActionScript 3 bytecode) for tests: pools, methods with bodies,
// classes and scripts, written from the public format description. It writes what it is
// told, damaged pools and runaway code included; it checks nothing.
//
//   swfgen::Abc abc;
//   swfgen::Code c;
//   c.op(0xD0).op(0x30).returnVoid();                 // getlocal0, pushscope, returnvoid
//   auto init = abc.method(c, 0, 1);
//   abc.script(init);
//   m.tag(movie::tag::DoABC, swfgen::doAbcBody(abc.bytes(), "main"));
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace swfgen {

// Instruction bytes with their operand encodings.
class Code {
 public:
  Code& op(std::uint8_t o) {
    bytes_.push_back(o);
    return *this;
  }
  Code& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Code& u30(std::uint32_t v);
  Code& s24(std::int32_t v);
  Code& op(std::uint8_t o, std::uint32_t a) { return op(o).u30(a); }
  Code& op(std::uint8_t o, std::uint32_t a, std::uint32_t b) { return op(o).u30(a).u30(b); }
  // A branch (0x0C..0x1A) to the byte offset `target` of this code.
  Code& branch(std::uint8_t o, std::size_t target);
  Code& returnVoid() { return op(0x47); }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class Abc {
 public:
  std::uint32_t string(std::string_view s);
  std::uint32_t integer(std::int32_t v);
  std::uint32_t number(double v);
  std::uint32_t ns(std::uint8_t kind, std::string_view uri);  // 0x16 package, 0x05 private, ...
  std::uint32_t qname(std::uint32_t ns, std::string_view name);
  std::uint32_t publicName(std::string_view name) { return qname(ns(0x16, ""), name); }
  std::uint32_t packageName(std::string_view package, std::string_view name) {
    return qname(ns(0x16, package), name);
  }
  // A method and its body; returns the method index.
  std::uint32_t method(const Code& code, std::uint32_t params = 0, std::uint32_t localCount = 1,
                       std::uint32_t maxStack = 8, std::uint32_t maxScope = 4);
  struct Trait {
    std::uint32_t name;
    std::uint8_t kind;    // 0 slot, 1 method, 2 getter, 3 setter, 4 class, 5 function, 6 const
    std::uint32_t index;  // method or class index (slot: 0)
    std::uint8_t attributes = 0;
    std::uint32_t id = 0;  // slot or dispatch id (0: none)
  };
  // A class; returns its index. Instance traits, then static ones.
  std::uint32_t klass(std::uint32_t name, std::uint32_t superName, std::uint32_t iinit, std::uint32_t cinit,
                      std::vector<Trait> instanceTraits = {}, std::vector<Trait> staticTraits = {},
                      std::uint8_t flags = 0x01);
  void script(std::uint32_t init, std::vector<Trait> traits = {});
  std::vector<std::uint8_t> bytes() const;

  // Raw pool entries, for damaged blocks: appended as given.
  std::vector<std::vector<std::uint8_t>> extraMultinames;

 private:
  std::vector<std::string> strings_;
  std::vector<std::int32_t> ints_;
  std::vector<double> doubles_;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> namespaces_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> qnames_;
  struct MethodRec {
    std::uint32_t params, localCount, maxStack, maxScope;
    std::vector<std::uint8_t> code;
  };
  std::vector<MethodRec> methods_;
  struct ClassRec {
    std::uint32_t name, superName, iinit, cinit;
    std::uint8_t flags;
    std::vector<Trait> instanceTraits, staticTraits;
  };
  std::vector<ClassRec> classes_;
  std::vector<std::pair<std::uint32_t, std::vector<Trait>>> scripts_;
};

// The body of a DoABC tag and of a SymbolClass tag (movie::tag::DoABC, movie::tag::SymbolClass).
std::vector<std::uint8_t> doAbcBody(const std::vector<std::uint8_t>& abc, std::string_view name,
                                    bool lazy = false);
std::vector<std::uint8_t> symbolClassBody(const std::vector<std::pair<std::uint16_t, std::string>>& symbols);

}  // namespace swfgen
