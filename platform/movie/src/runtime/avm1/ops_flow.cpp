// Control flow: jumps, return, throw, and the Try and With blocks, which run their bodies as
// nested action lists over the same context.
#include <algorithm>

#include "interp.h"
#include "movie/reader.h"

namespace movie::avm1 {

namespace {

// Try flags.
constexpr std::uint8_t kHasCatch = 0x01, kHasFinally = 0x02, kCatchInRegister = 0x04;

}  // namespace

Flow Interp::tryBlock(Reader& r) {
  const std::uint8_t flags = r.u8();
  const std::uint16_t trySize = r.u16(), catchSize = r.u16(), finallySize = r.u16();
  std::string catchName;
  std::uint8_t catchReg = 0;
  if (flags & kCatchInRegister)
    catchReg = r.u8();
  else
    catchName = r.cstring();
  const std::size_t tryBegin = next, catchBegin = tryBegin + trySize, finBegin = catchBegin + catchSize,
                    after = finBegin + finallySize;
  if (vm.blockNesting_ >= kMaxBlockNesting || vm.stackLow()) {
    vm.warnOnce("blocks nested too deep", "movie script: blocks nested deeper than 64; skipped");
    next = after;
    return Flow::Normal;
  }
  Nest nest(vm.blockNesting_);
  Value ret;
  Interp body(vm, cx);
  Flow f = body.run(tryBegin, std::min(catchBegin, end), &ret);
  if (f == Flow::Throw && (flags & kHasCatch)) {
    if (flags & kCatchInRegister) {
      if (catchReg < cx.registers.size()) cx.registers[catchReg] = body.thrown;
    } else if (cx.activation) {
      cx.activation->set(vm.key(catchName), catchName, body.thrown);
    } else {
      vm.assign(cx, catchName, body.thrown);
    }
    Interp c(vm, cx);
    f = c.run(catchBegin, std::min(finBegin, end), &ret);
    if (f == Flow::Throw) body.thrown = c.thrown;
  }
  if (flags & kHasFinally) {
    Value fret;
    Interp fin(vm, cx);
    const Flow ff = fin.run(finBegin, std::min(after, end), &fret);
    if (ff != Flow::Normal) {
      if (ff == Flow::Return && returned) *returned = fret;
      thrown = fin.thrown;
      return ff;
    }
  }
  if (f == Flow::Return) {
    if (returned) *returned = ret;
    return f;
  }
  if (f == Flow::Throw) {
    thrown = body.thrown;
    return f;
  }
  if (f == Flow::Abort) return f;
  next = after;
  return Flow::Normal;
}

Flow Interp::withBlock(Reader& r) {
  const std::uint16_t size = r.u16();
  Value obj = pop();
  const std::size_t blockEnd = std::min(next + size, end);
  if (vm.blockNesting_ >= kMaxBlockNesting || vm.stackLow()) {
    vm.warnOnce("blocks nested too deep", "movie script: blocks nested deeper than 64; skipped");
    next = blockEnd;
    return Flow::Normal;
  }
  Nest nest(vm.blockNesting_);
  cx.scope.push_back(obj);
  Value ret;
  Interp body(vm, cx);
  const Flow f = body.run(next, blockEnd, &ret);
  cx.scope.pop_back();
  if (f != Flow::Normal) {
    if (f == Flow::Return && returned) *returned = ret;
    thrown = body.thrown;
    return f;
  }
  next = blockEnd;
  return Flow::Normal;
}

Flow Interp::control(ActionCode op, Reader& r) {
  using enum ActionCode;
  switch (op) {
    case ActionJump:
    case ActionIf: {
      const std::int16_t off = r.s16();
      if (op == ActionIf && !vm.toBool(pop())) break;
      next = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(next) + off);
      // Out of the code: the list ends there.
      if (next > cx.code.size()) next = end;
      break;
    }
    case ActionReturn:
      if (returned) *returned = pop();
      return Flow::Return;
    case ActionThrow:
      thrown = pop();
      return Flow::Throw;
    case ActionTry:
      return tryBlock(r);
    case ActionWith:
      return withBlock(r);
    default:
      break;
  }
  return Flow::Normal;
}

}  // namespace movie::avm1
