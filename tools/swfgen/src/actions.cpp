/*
 * Writes AVM1 actions into a growing byte buffer, one record per call, and resolves named branch
 * targets at the end. Branches to labels go in with an empty offset and a fixup; bytes() looks the
 * labels up and patches a copy of the buffer. Bodies of functions, with and try blocks are
 * separate Actions, resolved on their own and appended behind their header, so a label cannot be
 * reached across such a boundary.
 */
#include "swfgen/actions.h"

#include <stdexcept>

#include "swfgen/bit_writer.h"

namespace swfgen {
namespace {
// Merges several lambdas into one callable, so that std::visit picks the one matching the type
// held.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

std::vector<std::uint8_t> cstr(std::string_view s) {
  BitWriter w;
  w.cstring(s);
  return w.take();
}
}  // namespace

Actions& Actions::op(std::uint8_t code) {
  code_.push_back(code);
  return *this;
}

// The 16-bit length covers the payload alone, not the code or the length itself.
Actions& Actions::record(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
  BitWriter w;
  w.u8(code);
  w.u16(static_cast<std::uint32_t>(payload.size()));
  w.bytes(payload);
  auto b = w.take();
  code_.insert(code_.end(), b.begin(), b.end());
  return *this;
}

// Only bytes are taken over, no labels or fixups. Blocks resolved beforehand still work here
// because branch offsets are relative.
Actions& Actions::raw(const std::vector<std::uint8_t>& bytes) {
  code_.insert(code_.end(), bytes.begin(), bytes.end());
  return *this;
}

// All values share one Push record, each behind its type byte, and the last one ends on top of the
// stack.
Actions& Actions::push(std::initializer_list<PushValue> values) {
  BitWriter w;
  for (const auto& v : values) {
    std::visit(Overload{
                   [&](const std::string& s) {
                     w.u8(0);
                     w.cstring(s);
                   },
                   [&](double d) {
                     w.u8(6);
                     w.pushDouble(d);
                   },
                   [&](std::int32_t i) {
                     w.u8(7);
                     w.s32(i);
                   },
                   [&](bool b) {
                     w.u8(5);
                     w.u8(b ? 1 : 0);
                   },
                   [&](Null) { w.u8(2); },
                   [&](Undefined) { w.u8(3); },
                   [&](Register r) {
                     w.u8(4);
                     w.u8(r.index);
                   },
                   [&](Constant c) {
                     // Indices below 256 fit the short form: 255 is written as 08 FF, 256 as 09 00
                     // 01.
                     if (c.index < 256) {
                       w.u8(8);
                       w.u8(c.index);
                     } else {
                       w.u8(9);
                       w.u16(c.index);
                     }
                   },
                   [&](Float f) {
                     w.u8(1);
                     w.f32(f.value);
                   },
               },
               v);
  }
  return record(0x96, w.take());
}

// A Constant pushed later refers to a string by its position in this list, counted from 0.
Actions& Actions::constantPool(const std::vector<std::string>& pool) {
  BitWriter w;
  w.u16(static_cast<std::uint32_t>(pool.size()));
  for (const auto& s : pool) w.cstring(s);
  return record(0x88, w.take());
}

Actions& Actions::storeRegister(std::uint8_t reg) { return record(0x87, {reg}); }

Actions& Actions::gotoFrame(std::uint16_t frameIndex) {
  return record(0x81, {static_cast<std::uint8_t>(frameIndex), static_cast<std::uint8_t>(frameIndex >> 8)});
}

Actions& Actions::gotoLabel(std::string_view label) { return record(0x8C, cstr(label)); }

// Bit 0 means play and bit 1 says that a scene bias follows. Playing with bias 5 gives 03 05 00; a
// bias of 0 is left out along with its bit.
Actions& Actions::gotoFrame2(bool play, std::uint16_t sceneBias) {
  if (sceneBias == 0) return record(0x9F, {static_cast<std::uint8_t>(play ? 1 : 0)});
  return record(0x9F, {static_cast<std::uint8_t>((play ? 1 : 0) | 2), static_cast<std::uint8_t>(sceneBias),
                       static_cast<std::uint8_t>(sceneBias >> 8)});
}

Actions& Actions::setTarget(std::string_view target) { return record(0x8B, cstr(target)); }

// The skip count is in actions, not bytes.
Actions& Actions::waitForFrame(std::uint16_t frameIndex, std::uint8_t skipCount) {
  return record(
      0x8A, {static_cast<std::uint8_t>(frameIndex), static_cast<std::uint8_t>(frameIndex >> 8), skipCount});
}

Actions& Actions::waitForFrame2(std::uint8_t skipCount) { return record(0x8D, {skipCount}); }

Actions& Actions::getUrl(std::string_view url, std::string_view target) {
  BitWriter w;
  w.cstring(url);
  w.cstring(target);
  return record(0x83, w.take());
}

Actions& Actions::getUrl2(std::uint8_t flags) { return record(0x9A, {flags}); }
Actions& Actions::call() { return record(0x9E, {}); }

// Marks where the next appended byte will go. If a name is defined twice, bytes() uses the later
// definition.
Actions& Actions::label(std::string_view name) {
  labels_.emplace_back(std::string(name), code_.size());
  return *this;
}

Actions& Actions::jump(std::string_view l) {
  record(0x99, {0, 0});
  // The two zero bytes just written are the last two of the buffer, and their position is kept for
  // patching. The label may therefore be defined before or after the jump.
  fixups_.push_back({code_.size() - 2, std::string(l)});
  return *this;
}

Actions& Actions::ifTrue(std::string_view l) {
  record(0x9D, {0, 0});
  fixups_.push_back({code_.size() - 2, std::string(l)});
  return *this;
}

// The offset counts from the end of this record, so 0 goes on with the next action.
Actions& Actions::jumpBy(std::int16_t offset) {
  return record(0x99, {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8)});
}

Actions& Actions::ifBy(std::int16_t offset) {
  return record(0x9D, {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8)});
}

// The record's length covers only the header; the body follows outside it, and its size is the
// header's last field. The body has no end marker, since that size delimits it.
Actions& Actions::defineFunction(std::string_view name, const std::vector<std::string>& params,
                                 const Actions& body) {
  auto code = body.bytes(false);
  BitWriter w;
  w.cstring(name);
  w.u16(static_cast<std::uint32_t>(params.size()));
  for (const auto& p : params) w.cstring(p);
  w.u16(static_cast<std::uint32_t>(code.size()));
  record(0x9B, w.take());
  code_.insert(code_.end(), code.begin(), code.end());
  return *this;
}

Actions& Actions::defineFunction2(std::string_view name, std::uint8_t registerCount, std::uint16_t flags,
                                  const std::vector<Param>& params, const Actions& body) {
  auto code = body.bytes(false);
  BitWriter w;
  w.cstring(name);
  w.u16(static_cast<std::uint32_t>(params.size()));
  w.u8(registerCount);
  // The flags go high byte first, unlike the 16-bit counts around them: 0x0102 is written as 01
  // 02.
  w.u8(flags >> 8);
  w.u8(flags & 0xFF);
  for (const auto& p : params) {
    // Register 0 means the parameter is passed as a named variable.
    w.u8(p.reg);
    w.cstring(p.name);
  }
  w.u16(static_cast<std::uint32_t>(code.size()));
  record(0x8E, w.take());
  code_.insert(code_.end(), code.begin(), code.end());
  return *this;
}

Actions& Actions::with(const Actions& body) {
  auto code = body.bytes(false);
  record(0x94, {static_cast<std::uint8_t>(code.size()), static_cast<std::uint8_t>(code.size() >> 8)});
  code_.insert(code_.end(), code.begin(), code.end());
  return *this;
}

// The flags depend on whether a pointer is given, not on size, so an empty catch body still counts
// as a catch. The name or register field is written even without a catch body, and the three
// bodies follow in the order of their sizes.
Actions& Actions::tryBlock(const Actions& body, const Actions* catchBody, const Actions* finallyBody,
                           std::string_view catchName, bool catchInRegister, std::uint8_t catchRegister) {
  auto t = body.bytes(false);
  auto c = catchBody ? catchBody->bytes(false) : std::vector<std::uint8_t>{};
  auto f = finallyBody ? finallyBody->bytes(false) : std::vector<std::uint8_t>{};
  BitWriter w;
  w.u8((catchInRegister ? 4 : 0) | (finallyBody ? 2 : 0) | (catchBody ? 1 : 0));
  w.u16(static_cast<std::uint32_t>(t.size()));
  w.u16(static_cast<std::uint32_t>(c.size()));
  w.u16(static_cast<std::uint32_t>(f.size()));
  if (catchInRegister) {
    w.u8(catchRegister);
  } else {
    w.cstring(catchName);
  }
  record(0x8F, w.take());
  code_.insert(code_.end(), t.begin(), t.end());
  code_.insert(code_.end(), c.begin(), c.end());
  code_.insert(code_.end(), f.begin(), f.end());
  return *this;
}

// Patches a copy, so it can be called repeatedly and more actions can be added afterwards. An
// undefined label or an offset outside 16 signed bits throws std::logic_error.
std::vector<std::uint8_t> Actions::bytes(bool withEnd) const {
  std::vector<std::uint8_t> out = code_;
  for (const auto& fx : fixups_) {
    const std::size_t* target = nullptr;
    for (const auto& [name, at] : labels_)
      if (name == fx.label) target = &at;
    if (!target) throw std::logic_error("swfgen: unknown action label " + fx.label);
    // The offset starts after the two bytes being patched. For a jump at the start of the buffer
    // they sit at 3, so a label at 10 gives 10 - 5 = 5.
    const auto offset = static_cast<std::int32_t>(*target) - static_cast<std::int32_t>(fx.at + 2);
    if (offset < -32768 || offset > 32767) throw std::logic_error("swfgen: branch too far");
    out[fx.at] = static_cast<std::uint8_t>(offset);
    out[fx.at + 1] = static_cast<std::uint8_t>(offset >> 8);
  }
  // A zero byte ends a complete action block; nested bodies are requested without it.
  if (withEnd) out.push_back(0);
  return out;
}

}  // namespace swfgen
