// The interpreter's loop: budget and clock, the action's length and payload, and the family
// that handles it.
#include "interp.h"

#include <cmath>

#include "../display_object.h"
#include "movie/reader.h"

namespace movie::avm1 {

using rt::DisplayObject;
using rt::MovieClip;

void Interp::overflow() {
  vm.warnOnce("stack overflow", "movie script: more than 65536 values on the stack; the rest are dropped");
}

MovieClip* Interp::targetClip(std::shared_ptr<DisplayObject>& hold) {
  hold = target();
  return hold ? hold->asClip() : nullptr;
}

std::shared_ptr<DisplayObject> Interp::clipOrPath(const Value& t, bool emptyIsTarget) {
  if (t.isClip()) return t.clipPtr();
  const std::string path = vm.toString(t);
  return path.empty() && emptyIsTarget ? target() : vm.resolveTarget(cx, path);
}

bool Interp::popArgs(std::vector<Value>& args, std::size_t most) {
  const double n = vm.toNumber(pop());
  const std::size_t count = n > 0 && n < 4294967296.0 ? static_cast<std::size_t>(n) : 0;
  if (count > most) {
    vm.warnOnce("too many arguments", "movie script: a call with more than 4096 arguments; not made");
    for (std::size_t i = 0; i < count && !stack.empty(); ++i) pop();
    return false;
  }
  vm.spend(count);
  args.reserve(count);
  for (std::size_t i = 0; i < count; ++i) args.push_back(pop());
  return true;
}

[[gnu::always_inline]] inline Object::Slot* Interp::siteSlot(const Value& name, const NameSite& site,
                                                             bool forStore) {
  if (!site.layout || !cx.scope.empty() || cx.targetLost || !name.sameText(site.name)) return nullptr;
  DisplayObject* t = cx.target.peek();
  Object* vars = t ? t->vars.get() : nullptr;
  if (!vars || vars->layout() != site.layout || site.slot >= vars->slots.size()) return nullptr;
  if (forStore) {
    if (vars->watched) return nullptr;
  } else {
    const MovieClip* mc = t->asClip();
    if (!mc || mc->namesChanged() != site.childNames) return nullptr;
  }
  Object::Slot& slot = vars->slots[site.slot];
  if (slot.value.isObject() && slot.value.object()->isAccessor) return nullptr;
  if (forStore && (slot.flags & Object::kReadOnly)) return nullptr;
  return &slot;
}

// Inlined into the loop, its only caller.
[[gnu::always_inline]] inline bool Interp::fastOp(const Insn& in) {
  using enum ActionCode;
  const auto op = static_cast<ActionCode>(in.op);
  const std::size_t n = stack.size();
  switch (op) {
    case ActionJump:
    case ActionIf: {
      if (!in.hasOffset) return false;
      if (op == ActionIf) {
        const Value c = pop();
        if (!(c.type() == Value::Type::Bool ? c.rawNumber() != 0 : vm.toBool(c))) return true;
      }
      next = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(next) + in.offset);
      // Out of the code: the list ends there.
      if (next > cx.code.size()) next = end;
      return true;
    }
    case ActionIncrement:
    case ActionDecrement:
      if (n < 1 || !stack[n - 1].isNumber()) return false;
      stack[n - 1] = Value(stack[n - 1].rawNumber() + (op == ActionIncrement ? 1 : -1));
      return true;
    case ActionAdd2:
    case ActionSubtract:
    case ActionMultiply:
    case ActionModulo:
    case ActionLess2:
    case ActionGreater: {
      if (n < 2 || !stack[n - 1].isNumber() || !stack[n - 2].isNumber()) return false;
      const double b = stack[n - 1].rawNumber(), a = stack[n - 2].rawNumber();
      Value res;
      if (op == ActionAdd2)
        res = Value(a + b);
      else if (op == ActionSubtract)
        res = Value(a - b);
      else if (op == ActionMultiply)
        res = Value(a * b);
      else if (op == ActionModulo)
        res = Value(std::fmod(a, b));
      else if (std::isnan(a) || std::isnan(b))
        res = Value();
      else
        res = Value(op == ActionLess2 ? a < b : b < a);
      stack.pop_back();
      --vm.stackValues;
      stack[n - 2] = std::move(res);
      return true;
    }
    default:
      return false;
  }
}

Flow Interp::run(std::size_t begin, std::size_t stop, Value* ret) {
  const auto code = cx.code;
  end = std::min(stop, code.size());
  returned = ret;
  // Held for the whole run: a nested run may take its cache slot.
  const std::shared_ptr<const Program> prog = vm.actions_.program(code, begin, end);
  // Kept in locals: the handlers' calls would otherwise make each action load them afresh.
  const std::uint32_t* const at = prog ? prog->at.data() : nullptr;
  const Insn* const insns = prog ? prog->insns.data() : nullptr;
  const PushItem* const pushed = prog ? prog->items.data() : nullptr;
  NameSite* const sites = prog ? prog->sites.data() : nullptr;
  const std::size_t count = prog ? prog->insns.size() : 0;
  std::size_t pc = begin;
  // The action that starts at pc when the last one went on to the one after it: no need to
  // look it up.
  std::uint32_t follow = 0;
  while (pc < end) {
    if (vm.budget_ == 0) {
      vm.warnOnce("scripts stopped", "movie script: a frame's scripts ran too long and were stopped");
      return Flow::Abort;
    }
    --vm.budget_;
    // A few actions on long strings or big arrays may still be slow: the clock is the last word.
    if ((++vm.ticks_ & 1023) == 0 && nowMs() > vm.deadlineMs_) {
      vm.budget_ = 0;
      continue;
    }
    Flow f = Flow::Normal;
    const std::uint32_t index = follow ? follow : at && pc >= begin ? at[pc - begin] : 0;
    std::size_t planned = 0, after = 0;  // where a plain run goes on, and its action index + 1
    if (index) {
      // Decoded: the header is read, a Push's values are ready, and common number cases
      // run here without going through the families.
      const Insn& in = insns[index - 1];
      if (in.op == 0) return Flow::Normal;
      next = planned = begin + in.next;
      after = index + 1;
      if (in.op == static_cast<std::uint8_t>(ActionCode::ActionPush)) {
        const PushItem* items = pushed + in.first;
        const Value* named = nullptr;
        if (in.nameForGet && vm.stackValues + in.count < kMaxStackValues) {
          const PushItem& last = items[in.count - 1];
          if (last.kind == PushItem::Kind::Literal)
            named = &last.value;
          else if (cx.constants && last.index < cx.constants->size())
            named = &(*cx.constants)[last.index];
          if (named && !named->isString()) named = nullptr;
        }
        if (named) {
          // Push ...name; GetVariable: the name goes straight to the lookup, and the second
          // action is counted against the budget and the clock as if it ran on its own.
          pushItems(items, in.count - 1);
          if (in.count > 1 && vm.budget_) --vm.budget_;  // the name's share of the Push
          if (vm.budget_ == 0 || ((++vm.ticks_ & 1023) == 0 && nowMs() > vm.deadlineMs_)) {
            vm.budget_ = 0;
            vm.warnOnce("scripts stopped", "movie script: a frame's scripts ran too long and were stopped");
            return Flow::Abort;
          }
          --vm.budget_;
          const Insn& get = insns[index];
          next = planned = begin + get.next;
          after = index + 2;
          NameSite* site = get.site ? &sites[get.site - 1] : nullptr;
          if (Object::Slot* slot = site ? siteSlot(*named, *site, false) : nullptr) {
            push(slot->value);
          } else {
            const Value name = *named;  // the pool may change under a getter
            if (name.rawString().size() >= 1024) vm.spend(name.rawString().size() >> 10);
            push(site ? vm.lookupAt(cx, name, *site) : vm.lookup(cx, name.rawString()));
          }
        } else if (in.count == 1 && items->kind == PushItem::Kind::Literal) {
          push(items->value);  // the common record of one value, without the loop
        } else {
          pushItems(items, in.count);
        }
      } else if (in.site) {
        variableAt(in.op, sites[in.site - 1]);
      } else if (!fastOp(in)) {
        const auto payload =
            in.op >= 0x80 ? code.subspan(begin + in.payload, in.payloadLen) : std::span<const std::uint8_t>{};
        Reader r(payload);
        f = dispatch(static_cast<ActionCode>(in.op), r, payload);
      }
    } else {
      const std::uint8_t op = code[pc];
      if (op == 0) return Flow::Normal;
      next = pc + 1;
      std::span<const std::uint8_t> payload;
      if (op >= 0x80) {
        if (pc + 3 > code.size()) return Flow::Normal;
        const std::size_t len = code[pc + 1] | (code[pc + 2] << 8);
        const std::size_t start = pc + 3;
        const std::size_t stopAt = std::min(start + len, code.size());
        payload = code.subspan(start, stopAt - start);
        next = start + len;
      }
      Reader r(payload);
      f = dispatch(static_cast<ActionCode>(op), r, payload);
    }
    if (f != Flow::Normal) return f;
    if (pendingThrow) {
      pendingThrow = false;
      return Flow::Throw;
    }
    pc = next;
    follow = pc == planned && after <= count ? static_cast<std::uint32_t>(after) : 0;
  }
  return Flow::Normal;
}

void Interp::variableAt(std::uint8_t op, NameSite& site) {
  std::string text;
  if (op == static_cast<std::uint8_t>(ActionCode::ActionGetVariable)) {
    const Value name = pop();
    if (Object::Slot* slot = siteSlot(name, site, false)) {
      push(slot->value);
      return;
    }
    const std::string& s = nameOf(name, text);
    push(name.isString() ? vm.lookupAt(cx, name, site) : vm.lookup(cx, s));
    return;
  }
  Value v = pop();
  const Value name = pop();
  if (Object::Slot* slot = siteSlot(name, site, true)) {
    slot->value = std::move(v);
    return;
  }
  const std::string& s = nameOf(name, text);
  if (name.isString())
    vm.assignAt(cx, name, v, site);
  else
    vm.assign(cx, s, v);
}

Flow Interp::dispatch(ActionCode op, Reader& r, std::span<const std::uint8_t> payload) {
  using enum ActionCode;
  switch (op) {
    case ActionNextFrame:
    case ActionPreviousFrame:
    case ActionPlay:
    case ActionStop:
    case ActionGotoFrame:
    case ActionGoToLabel:
    case ActionGotoFrame2:
    case ActionWaitForFrame:
    case ActionWaitForFrame2:
    case ActionSetTarget:
    case ActionSetTarget2:
    case ActionCall:
      return timeline(op, r);

    case ActionAdd:
    case ActionSubtract:
    case ActionMultiply:
    case ActionDivide:
    case ActionModulo:
    case ActionEquals:
    case ActionLess:
    case ActionAnd:
    case ActionOr:
    case ActionNot:
    case ActionStringEquals:
    case ActionStringLess:
    case ActionStringGreater:
    case ActionStringLength:
    case ActionMBStringLength:
    case ActionStringExtract:
    case ActionMBStringExtract:
    case ActionToInteger:
    case ActionStringAdd:
    case ActionRandomNumber:
    case ActionCharToAscii:
    case ActionMBCharToAscii:
    case ActionAsciiToChar:
    case ActionMBAsciiToChar:
    case ActionAdd2:
    case ActionLess2:
    case ActionGreater:
    case ActionEquals2:
    case ActionStrictEquals:
    case ActionToNumber:
    case ActionToString:
    case ActionIncrement:
    case ActionDecrement:
    case ActionBitAnd:
    case ActionBitOr:
    case ActionBitXor:
    case ActionBitLShift:
    case ActionBitRShift:
    case ActionBitURShift:
    case ActionTypeOf:
      return arithmetic(op);

    case ActionPush:
    case ActionPop:
    case ActionPushDuplicate:
    case ActionStackSwap:
    case ActionStoreRegister:
    case ActionConstantPool:
      return stackOp(op, r, payload);

    case ActionGetVariable:
    case ActionSetVariable:
    case ActionDefineLocal:
    case ActionDefineLocal2:
    case ActionDelete2:
    case ActionGetProperty:
    case ActionSetProperty:
    case ActionTargetPath:
      return variables(op);

    case ActionGetMember:
    case ActionSetMember:
    case ActionDelete:
    case ActionInitArray:
    case ActionInitObject:
    case ActionEnumerate:
    case ActionEnumerate2:
      return members(op);

    case ActionDefineFunction:
    case ActionDefineFunction2:
      return functions(op, r);

    case ActionCallFunction:
    case ActionCallMethod:
    case ActionNewObject:
    case ActionNewMethod:
      return calls(op);

    case ActionInstanceOf:
    case ActionCastOp:
    case ActionImplementsOp:
    case ActionExtends:
      return classes(op);

    case ActionJump:
    case ActionIf:
    case ActionReturn:
    case ActionThrow:
    case ActionTry:
    case ActionWith:
      return control(op, r);

    case ActionToggleQuality:
    case ActionStopSounds:
    case ActionGetURL:
    case ActionGetURL2:
    case ActionTrace:
    case ActionGetTime:
    case ActionCloneSprite:
    case ActionRemoveSprite:
    case ActionStartDrag:
    case ActionEndDrag:
      return world(op, r);

    case ActionEnd:
      break;
  }
  vm.warnOnce(static_cast<std::uint8_t>(op));
  return Flow::Normal;
}

}  // namespace movie::avm1
