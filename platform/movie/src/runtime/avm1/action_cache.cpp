#include "action_cache.h"

#include <algorithm>

#include "movie/reader.h"
#include "opcodes.h"

namespace movie::avm1 {

void decodePush(std::span<const std::uint8_t> payload, std::vector<PushItem>& out) {
  out.clear();
  Reader r(payload);
  while (!r.atEnd() && !r.failed()) {
    PushItem item;
    switch (static_cast<PushType>(r.u8())) {
      case PushType::String: item.value = Value(r.cstring()); break;
      case PushType::Float: item.value = Value(static_cast<double>(r.f32())); break;
      case PushType::Null: item.value = Value::null(); break;
      case PushType::Undefined: break;
      case PushType::Register:
        item.kind = PushItem::Kind::Register;
        item.index = r.u8();
        break;
      case PushType::Boolean: item.value = Value(r.u8() != 0); break;
      case PushType::Double: item.value = Value(r.pushDouble()); break;
      case PushType::Integer: item.value = Value(static_cast<double>(r.s32())); break;
      case PushType::Constant8:
        item.kind = PushItem::Kind::Constant;
        item.index = r.u8();
        break;
      case PushType::Constant16:
        item.kind = PushItem::Kind::Constant;
        item.index = r.u16();
        break;
      default: return;  // an unknown type ends the record
    }
    out.push_back(std::move(item));
  }
}

std::shared_ptr<const ConstantList> decodePool(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  const std::uint16_t n = r.u16();
  auto list = std::make_shared<ConstantList>();
  for (std::uint16_t i = 0; i < n && !r.failed(); ++i) list->push_back(Value(r.cstring()));
  return list;
}

ActionCache::Entry* ActionCache::add(Entry* existing, std::span<const std::uint8_t> payload,
                                     std::size_t decodedBytes) {
  if (existing) {
    if (bytes_ + decodedBytes > kMaxBytes) return nullptr;
    bytes_ += decodedBytes;
    existing->cost += decodedBytes;
    return existing;
  }
  Entry& e = slots_[slotOf(payload.data())];
  bytes_ -= std::min(bytes_, e.cost);
  e = Entry{};
  const std::size_t cost = payload.size() + decodedBytes;
  if (bytes_ + cost > kMaxBytes) return nullptr;
  bytes_ += cost;
  e.at = payload.data();
  e.bytes.assign(payload.begin(), payload.end());
  e.cost = cost;
  return &e;
}

const std::vector<PushItem>& ActionCache::decodePushRecord(std::span<const std::uint8_t> payload,
                                                           std::vector<PushItem>& scratch) {
  Entry* e = find(payload);
  decodePush(payload, scratch);
  std::size_t decoded = scratch.size() * sizeof(PushItem);
  for (const PushItem& i : scratch) decoded += i.value.rawString().size();
  e = add(e, payload, decoded);
  if (!e) return scratch;
  e->items = std::move(scratch);
  e->decodedPush = true;
  scratch.clear();
  return e->items;
}

std::shared_ptr<const ConstantList> ActionCache::pool(std::span<const std::uint8_t> payload) {
  Entry* e = find(payload);
  if (e && e->pool) return e->pool;
  auto list = decodePool(payload);
  std::size_t decoded = list->size() * sizeof(Value);
  for (const Value& v : *list) decoded += v.rawString().size();
  if ((e = add(e, payload, decoded))) e->pool = list;
  return list;
}

}  // namespace movie::avm1
