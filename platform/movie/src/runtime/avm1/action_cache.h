#pragma once
// Push and ConstantPool records decoded once: a script loop runs the same bytes over and over,
// and reading them again would make a fresh string for every name it pushes.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "value.h"

namespace movie::avm1 {

// One value of a Push record. Registers and pool entries are read when the push runs.
struct PushItem {
  enum class Kind : std::uint8_t { Literal, Register, Constant };
  Kind kind = Kind::Literal;
  std::uint16_t index = 0;
  Value value;
};

using ConstantList = std::vector<Value>;

// What a GetVariable or SetVariable site last found: the name (held, so that the same text
// pushed again is known by its identity) as a timeline variable of the target, in its own
// slot `slot` of the clip's variables while they have layout `layout`, and for a read the
// clip's children's names as they were (a child of that name would come first).
struct NameSite {
  Value name;
  std::uint64_t layout = 0;  // 0: nothing remembered
  std::uint64_t childNames = 0;
  std::size_t slot = 0;
};

// One action of a decoded list, its header read once. Offsets are from the list's start.
struct Insn {
  std::uint8_t op = 0;
  bool hasOffset = false;  // Jump/If with its offset in full
  // A Push whose last value (a text, or a pool entry that may be one) the next action,
  // GetVariable, takes.
  bool nameForGet = false;
  std::int16_t offset = 0;
  std::uint32_t pc = 0;
  std::uint32_t next = 0;  // where the following action starts, as the header says
  std::uint32_t payload = 0, payloadLen = 0;
  std::uint32_t first = 0, count = 0;  // a Push record's values in Program::items
  std::uint32_t site = 0;              // GetVariable/SetVariable: Program::sites index + 1
};

// The actions of one run of a list, from its first byte up to its stop, decoded in order.
// A jump to any other place runs from the bytes, as before.
struct Program {
  std::vector<Insn> insns;
  std::vector<std::uint32_t> at;  // offset from the start -> action index + 1; 0: none starts there
  std::vector<PushItem> items;
  mutable std::vector<NameSite> sites;  // filled as the list runs
};

// Decodes as the interpreter would read the record directly; a short record gives what it
// holds, the value cut short included.
void decodePush(std::span<const std::uint8_t> payload, std::vector<PushItem>& out);
std::shared_ptr<const ConstantList> decodePool(std::span<const std::uint8_t> payload);

class ActionCache {
 public:
  // The decoded record at `payload`. Entries are keyed by address and checked against their
  // bytes, so movie data freed and replaced at the same address never reads stale values.
  // A table of fixed size: a record whose slot another one took is decoded again, and past
  // the cache's size it is decoded into `scratch` each time instead.
  const std::vector<PushItem>& push(std::span<const std::uint8_t> payload, std::vector<PushItem>& scratch) {
    if (Entry* e = find(payload); e && e->decodedPush) return e->items;
    return decodePushRecord(payload, scratch);
  }
  std::shared_ptr<const ConstantList> pool(std::span<const std::uint8_t> payload);
  // The decoded actions of `code` from `begin` to `stop`, null for a list too long to be
  // worth it or past the cache's size. Checked against the bytes it was made from each time.
  // Shared: a run nested in this one may take its slot while it still runs.
  std::shared_ptr<const Program> program(std::span<const std::uint8_t> code, std::size_t begin,
                                         std::size_t stop);

  // Longer runs read their bytes as they go: checking a long list on every run (a function
  // called in a loop) would cost more than it saves.
  static constexpr std::size_t kMaxProgramBytes = std::size_t{64} << 10;
  static constexpr unsigned kProgramSlotBits = 9;

  static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;
  static constexpr unsigned kSlotBits = 12;

 private:
  struct Entry {
    const std::uint8_t* at = nullptr;
    std::vector<std::uint8_t> bytes;
    std::size_t cost = 0;  // what it adds to bytes_
    bool decodedPush = false;
    std::vector<PushItem> items;
    std::shared_ptr<const ConstantList> pool;
  };
  static std::size_t slotOf(const std::uint8_t* at) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(at) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - kSlotBits));
  }
  Entry* find(std::span<const std::uint8_t> payload) {
    Entry& e = slots_[slotOf(payload.data())];
    if (e.at != payload.data() || e.bytes.size() != payload.size()) return nullptr;
    // Payloads are a few bytes: a plain loop beats a call to memcmp.
    for (std::size_t i = 0; i < payload.size(); ++i)
      if (payload[i] != e.bytes[i]) return nullptr;
    return &e;
  }
  const std::vector<PushItem>& decodePushRecord(std::span<const std::uint8_t> payload,
                                                std::vector<PushItem>& scratch);
  // The entry for `payload` with room counted for `decodedBytes` more; null past the cap.
  Entry* add(Entry* existing, std::span<const std::uint8_t> payload, std::size_t decodedBytes);
  std::vector<Entry> slots_ = std::vector<Entry>(std::size_t{1} << kSlotBits);
  struct ProgramEntry {
    const std::uint8_t* at = nullptr;
    std::size_t span = 0;             // stop - begin
    std::vector<std::uint8_t> bytes;  // what it was decoded from, past the stop when an action crosses it
    std::size_t cost = 0;
    std::shared_ptr<const Program> program;
  };
  std::vector<ProgramEntry> programs_ = std::vector<ProgramEntry>(std::size_t{1} << kProgramSlotBits);
  std::size_t bytes_ = 0;
};

}  // namespace movie::avm1
