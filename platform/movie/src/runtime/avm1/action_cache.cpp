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
      case PushType::String:
        item.value = Value(r.cstring());
        break;
      case PushType::Float:
        item.value = Value(static_cast<double>(r.f32()));
        break;
      case PushType::Null:
        item.value = Value::null();
        break;
      case PushType::Undefined:
        break;
      case PushType::Register:
        item.kind = PushItem::Kind::Register;
        item.index = r.u8();
        break;
      case PushType::Boolean:
        item.value = Value(r.u8() != 0);
        break;
      case PushType::Double:
        item.value = Value(r.pushDouble());
        break;
      case PushType::Integer:
        item.value = Value(static_cast<double>(r.s32()));
        break;
      case PushType::Constant8:
        item.kind = PushItem::Kind::Constant;
        item.index = r.u8();
        break;
      case PushType::Constant16:
        item.kind = PushItem::Kind::Constant;
        item.index = r.u16();
        break;
      default:
        return;  // an unknown type ends the record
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

std::shared_ptr<const Program> ActionCache::program(std::span<const std::uint8_t> code, std::size_t begin,
                                                    std::size_t stop) {
  stop = std::min(stop, code.size());
  if (begin >= stop || stop - begin > kMaxProgramBytes) return nullptr;
  const std::uint8_t* start = code.data() + begin;
  const std::size_t span = stop - begin;
  const std::size_t slot = static_cast<std::size_t>(
      ((reinterpret_cast<std::uintptr_t>(start) ^ span) * 0x9E3779B97F4A7C15ull) >> (64 - kProgramSlotBits));
  ProgramEntry& e = programs_[slot];
  if (e.at == start && e.span == span && e.bytes.size() <= code.size() - begin &&
      std::equal(e.bytes.begin(), e.bytes.end(), start))
    return e.program;

  bytes_ -= std::min(bytes_, e.cost);
  e = ProgramEntry{};
  // Past the cap nothing is decoded, not even to be dropped: each value, action and text
  // takes at least a byte of the list, so this bounds what the decoding could cost.
  const std::size_t most =
      span + 65538 + span * (sizeof(std::uint32_t) + sizeof(Insn) + sizeof(PushItem) + sizeof(NameSite) + 1);
  if (bytes_ + most > kMaxBytes) return nullptr;
  auto made = std::make_shared<Program>();
  Program& p = *made;
  p.at.assign(span, 0);
  std::size_t pc = begin, extent = begin;
  while (pc < stop) {
    Insn in;
    in.op = code[pc];
    in.pc = static_cast<std::uint32_t>(pc - begin);
    std::size_t next = pc + 1;
    if (in.op >= 0x80) {
      if (pc + 3 > code.size()) break;  // a header cut short ends the list
      const std::size_t len = code[pc + 1] | (code[pc + 2] << 8);
      const std::size_t from = pc + 3, to = std::min(from + len, code.size());
      next = from + len;
      in.payload = static_cast<std::uint32_t>(from - begin);
      in.payloadLen = static_cast<std::uint32_t>(to - from);
      const auto payload = code.subspan(from, to - from);
      const auto op = static_cast<ActionCode>(in.op);
      if (op == ActionCode::ActionPush) {
        std::vector<PushItem> items;
        decodePush(payload, items);
        in.first = static_cast<std::uint32_t>(p.items.size());
        in.count = static_cast<std::uint32_t>(items.size());
        for (PushItem& i : items) p.items.push_back(std::move(i));
      } else if ((op == ActionCode::ActionJump || op == ActionCode::ActionIf) && payload.size() >= 2) {
        in.hasOffset = true;
        in.offset = static_cast<std::int16_t>(payload[0] | (payload[1] << 8));
      }
      extent = std::max(extent, to);
    }
    if (in.op == static_cast<std::uint8_t>(ActionCode::ActionGetVariable) ||
        in.op == static_cast<std::uint8_t>(ActionCode::ActionSetVariable)) {
      p.sites.emplace_back();
      in.site = static_cast<std::uint32_t>(p.sites.size());
    }
    extent = std::max(extent, std::min(next, code.size()));
    in.next = static_cast<std::uint32_t>(std::min<std::size_t>(next - begin, std::uint32_t{0xffffffff}));
    if (!p.insns.empty()) {
      Insn& before = p.insns.back();
      before.nameForGet = in.op == static_cast<std::uint8_t>(ActionCode::ActionGetVariable) &&
                          before.op == static_cast<std::uint8_t>(ActionCode::ActionPush) &&
                          before.count > 0 && begin + before.next == pc;
      if (before.nameForGet) {
        const PushItem& last = p.items[before.first + before.count - 1];
        before.nameForGet = last.kind == PushItem::Kind::Constant ||
                            (last.kind == PushItem::Kind::Literal && last.value.isString());
      }
    }
    p.at[pc - begin] = static_cast<std::uint32_t>(p.insns.size() + 1);
    p.insns.push_back(in);
    pc = next;
  }
  std::size_t cost = (extent - begin) + span * sizeof(std::uint32_t) + p.insns.size() * sizeof(Insn) +
                     p.items.size() * sizeof(PushItem) + p.sites.size() * sizeof(NameSite);
  for (const PushItem& i : p.items) cost += i.value.rawString().size();
  if (bytes_ + cost > kMaxBytes) return nullptr;
  bytes_ += cost;
  e.at = start;
  e.span = span;
  e.bytes.assign(start, code.data() + extent);
  e.cost = cost;
  e.program = std::move(made);
  return e.program;
}

}  // namespace movie::avm1
