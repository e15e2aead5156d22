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
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(at) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  }
  Entry* find(std::span<const std::uint8_t> payload) {
    Entry& e = slots_[slotOf(payload.data())];
    if (e.at != payload.data() || e.bytes.size() != payload.size()) return nullptr;
    // Payloads are a few bytes: a plain loop beats a call to memcmp.
    for (std::size_t i = 0; i < payload.size(); ++i)
      if (payload[i] != e.bytes[i]) return nullptr;
    return &e;
  }
  const std::vector<PushItem>& decodePushRecord(std::span<const std::uint8_t> payload, std::vector<PushItem>& scratch);
  // The entry for `payload` with room counted for `decodedBytes` more; null past the cap.
  Entry* add(Entry* existing, std::span<const std::uint8_t> payload, std::size_t decodedBytes);
  std::vector<Entry> slots_ = std::vector<Entry>(std::size_t{1} << kSlotBits);
  std::size_t bytes_ = 0;
};

}  // namespace movie::avm1
