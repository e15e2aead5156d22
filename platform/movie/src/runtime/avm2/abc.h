#pragma once
// An ABC block (ActionScript 3 bytecode) as typed records. parseAbc checks every index and
// length against the pools before anything uses them, and checks each method body's code:
// known opcodes, operands in range, branch targets on instruction starts, exception ranges
// inside the code. The interpreter can then index without checking again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace movie::avm2 {

enum class NsKind : std::uint8_t {
  Namespace = 0x08,
  Package = 0x16,
  PackageInternal = 0x17,
  Protected = 0x18,
  Explicit = 0x19,
  StaticProtected = 0x1A,
  Private = 0x05,
};

struct AbcNamespace {
  NsKind kind = NsKind::Package;
  std::uint32_t name = 0;  // string index (0: any)
};

enum class MnKind : std::uint8_t {
  QName = 0x07,
  QNameA = 0x0D,
  RTQName = 0x0F,
  RTQNameA = 0x10,
  RTQNameL = 0x11,
  RTQNameLA = 0x12,
  Multiname = 0x09,
  MultinameA = 0x0E,
  MultinameL = 0x1B,
  MultinameLA = 0x1C,
  TypeName = 0x1D,
};

struct AbcMultiname {
  MnKind kind = MnKind::QName;
  std::uint32_t ns = 0;               // namespace index (QName kinds)
  std::uint32_t name = 0;             // string index (0: any name)
  std::uint32_t nsSet = 0;            // namespace set index (Multiname kinds)
  std::uint32_t base = 0;             // TypeName: the generic's multiname
  std::vector<std::uint32_t> params;  // TypeName: parameter multinames
  bool runtimeNs() const {
    return kind == MnKind::RTQName || kind == MnKind::RTQNameA || kind == MnKind::RTQNameL ||
           kind == MnKind::RTQNameLA;
  }
  bool runtimeName() const {
    return kind == MnKind::RTQNameL || kind == MnKind::RTQNameLA || kind == MnKind::MultinameL ||
           kind == MnKind::MultinameLA;
  }
  bool attribute() const {
    return kind == MnKind::QNameA || kind == MnKind::RTQNameA || kind == MnKind::RTQNameLA ||
           kind == MnKind::MultinameA || kind == MnKind::MultinameLA;
  }
};

// A default value: kind as stored, index into the pool the kind names.
struct AbcConstant {
  std::uint8_t kind = 0;  // 0 undefined, 1 string, 3 int, 4 uint, 6 double, 0x0A false,
                          // 0x0B true, 0x0C null, namespace kinds
  std::uint32_t index = 0;
};

struct AbcMethod {
  std::vector<std::uint32_t> paramTypes;  // multiname indexes (0: any)
  std::uint32_t returnType = 0;
  std::uint32_t name = 0;
  std::uint8_t flags = 0;
  std::vector<AbcConstant> optional;  // defaults of the last optional.size() parameters
  std::vector<std::uint32_t> paramNames;
  int body = -1;  // index into AbcFile::bodies
  enum : std::uint8_t {
    NeedArguments = 0x01,
    NeedActivation = 0x02,
    NeedRest = 0x04,
    HasOptional = 0x08,
    SetDxns = 0x40,
    HasParamNames = 0x80,
  };
};

struct AbcMetadata {
  std::uint32_t name = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> items;  // key, value string indexes
};

enum class TraitKind : std::uint8_t {
  Slot = 0,
  Method = 1,
  Getter = 2,
  Setter = 3,
  Class = 4,
  Function = 5,
  Const = 6
};

struct AbcTrait {
  std::uint32_t name = 0;  // a QName multiname
  TraitKind kind = TraitKind::Slot;
  std::uint8_t attributes = 0;  // 1 final, 2 override, 4 metadata
  std::uint32_t slotId = 0;     // slot or dispatch id
  std::uint32_t typeName = 0;   // Slot/Const
  AbcConstant value;            // Slot/Const default
  std::uint32_t index = 0;      // method, class or function index
  std::vector<std::uint32_t> metadata;
};

struct AbcInstance {
  std::uint32_t name = 0, superName = 0;
  std::uint8_t flags = 0;  // 1 sealed, 2 final, 4 interface, 8 protected namespace
  std::uint32_t protectedNs = 0;
  std::vector<std::uint32_t> interfaces;
  std::uint32_t iinit = 0;
  std::vector<AbcTrait> traits;
};

struct AbcClass {
  std::uint32_t cinit = 0;
  std::vector<AbcTrait> traits;
};

struct AbcScript {
  std::uint32_t init = 0;
  std::vector<AbcTrait> traits;
};

struct AbcException {
  std::uint32_t from = 0, to = 0, target = 0;  // instruction indexes after decoding
  std::uint32_t type = 0, varName = 0;         // multinames (0: any / none)
};

// One decoded instruction. Operands are checked against the pools; branch targets are
// instruction indexes.
struct Instr {
  std::uint8_t op = 0;
  // What the interpreter dispatches on: op itself, or a group of `len` instructions run as
  // one (filled in when the body first runs).
  std::uint8_t run = 0, len = 1;
  std::uint8_t hot = 0;  // its handler in the interpreter's fast loop, 0 for none
  std::int32_t a = 0, b = 0;
  std::uint32_t offset = 0;  // byte offset in the code, for messages
};

struct AbcBody {
  std::uint32_t method = 0;
  std::uint32_t maxStack = 0, localCount = 0, initScopeDepth = 0, maxScopeDepth = 0;
  std::vector<Instr> code;
  std::vector<std::vector<std::int32_t>> switches;  // lookupswitch targets: default, cases...
  std::vector<AbcException> exceptions;
  std::vector<AbcTrait> traits;  // of the activation object
  bool prepared = false;         // `run` and `len` of the code are filled in
};

struct AbcFile {
  std::uint16_t minor = 0, major = 0;
  std::vector<std::int32_t> ints{0};
  std::vector<std::uint32_t> uints{0};
  std::vector<double> doubles{0};
  std::vector<std::string> strings{std::string()};
  std::vector<AbcNamespace> namespaces{AbcNamespace{}};
  std::vector<std::vector<std::uint32_t>> nsSets{{}};
  std::vector<AbcMultiname> multinames{AbcMultiname{}};
  std::vector<AbcMethod> methods;
  std::vector<AbcMetadata> metadata;
  std::vector<AbcInstance> instances;
  std::vector<AbcClass> classes;
  std::vector<AbcScript> scripts;
  std::vector<AbcBody> bodies;
};

struct AbcError {
  std::size_t offset = 0;  // byte offset in the ABC data
  std::string detail;
};

struct AbcLimits {
  std::size_t maxEntries = std::size_t{1} << 20;  // per pool or table
  std::size_t maxTraits = 1 << 16;                // per trait list
  std::size_t maxParams = 1 << 12;
};

// Parses and checks a whole block; any fault leaves an error and no file.
struct AbcResult {
  std::optional<AbcFile> file;
  AbcError error;
};
AbcResult parseAbc(std::span<const std::uint8_t> data, const AbcLimits& limits = {});

// Opcode names for messages; null for unknown.
const char* opcodeName(std::uint8_t op);

}  // namespace movie::avm2
