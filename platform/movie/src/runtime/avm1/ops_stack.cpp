// Stack and arithmetic actions: numbers, comparisons, strings, bits, and the stack itself
// (Push, Pop, registers, the constant pool).
#include <algorithm>
#include <cmath>
#include <random>

#include "../display_object.h"
#include "interp.h"
#include "movie/reader.h"
#include "strings.h"

namespace movie::avm1 {

namespace {

std::mt19937& rng() {
  static std::mt19937 gen(std::random_device{}());
  return gen;
}

// Add2: strings join, anything else adds as numbers; objects take part as their primitive.
Value add2(Vm& vm, const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) return Value(a.rawNumber() + b.rawNumber());
  Value pa = a.isObject() && !a.object()->isFunction() ? Value(vm.toString(a)) : a;
  Value pb = b.isObject() && !b.object()->isFunction() ? Value(vm.toString(b)) : b;
  if (a.isObject() && a.object()->findOwn("__value__") && !a.object()->findOwn("__value__")->isString())
    pa = *a.object()->findOwn("__value__");
  if (b.isObject() && b.object()->findOwn("__value__") && !b.object()->findOwn("__value__")->isString())
    pb = *b.object()->findOwn("__value__");
  if (pa.isString() || pb.isString() || pa.isClip() || pb.isClip())
    return vm.concat(vm.toString(pa), vm.toString(pb));
  return Value(vm.toNumber(pa) + vm.toNumber(pb));
}

double bitOp(ActionCode op, std::int32_t a, std::int32_t b) {
  using enum ActionCode;
  switch (op) {
    case ActionBitAnd:
      return a & b;
    case ActionBitOr:
      return a | b;
    case ActionBitXor:
      return a ^ b;
    case ActionBitLShift:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b & 31));
    case ActionBitRShift:
      return a >> (b & 31);
    default:
      return static_cast<std::uint32_t>(a) >> (b & 31);
  }
}

const char* typeName(const Value& v) {
  switch (v.type()) {
    case Value::Type::Undefined:
      break;
    case Value::Type::Null:
      return "null";
    case Value::Type::Bool:
      return "boolean";
    case Value::Type::Number:
      return "number";
    case Value::Type::String:
      return "string";
    case Value::Type::Clip:
      return v.clipPtr() && v.clipPtr()->asClip() ? "movieclip" : "object";
    case Value::Type::Object:
      return v.object()->isFunction() ? "function" : "object";
  }
  return "undefined";
}

}  // namespace

Flow Interp::arithmetic(ActionCode op) {
  using enum ActionCode;
  switch (op) {
    case ActionAdd:
    case ActionSubtract:
    case ActionMultiply:
    case ActionDivide:
    case ActionModulo: {
      const double b = num(pop()), a = num(pop());
      double res = 0;
      if (op == ActionAdd)
        res = a + b;
      else if (op == ActionSubtract)
        res = a - b;
      else if (op == ActionMultiply)
        res = a * b;
      else if (op == ActionDivide) {
        if (b == 0 && vm.version() < 5) {
          push(Value("#ERROR#"));
          break;
        }
        res = a / b;
      } else
        res = std::fmod(a, b);
      push(Value(res));
      break;
    }
    case ActionEquals:
    case ActionLess: {
      const double b = num(pop()), a = num(pop());
      push(boolResult(op == ActionEquals ? a == b : a < b));
      break;
    }
    case ActionAnd:
    case ActionOr: {
      const bool b = vm.toBool(pop()), a = vm.toBool(pop());
      push(boolResult(op == ActionAnd ? a && b : a || b));
      break;
    }
    case ActionNot:
      push(boolResult(!vm.toBool(pop())));
      break;
    case ActionStringEquals:
    case ActionStringLess:
    case ActionStringGreater: {
      const std::string b = vm.toString(pop()), a = vm.toString(pop());
      push(boolResult(op == ActionStringEquals ? a == b : op == ActionStringLess ? a < b : a > b));
      break;
    }
    case ActionStringLength:
      push(Value(static_cast<double>(vm.toString(pop()).size())));
      break;
    case ActionMBStringLength:
      push(Value(static_cast<double>(utf8Length(vm.toString(pop()), 6))));
      break;
    case ActionStringExtract:
    case ActionMBStringExtract: {
      const double count = num(pop()), index = num(pop());
      const std::string s = vm.toString(pop());
      push(vm.makeString(op == ActionStringExtract ? substrBytes(s, index, count)
                                                   : substrChars(s, index, count)));
      break;
    }
    case ActionToInteger: {
      const double d = num(pop());
      push(Value(std::isfinite(d) ? std::trunc(d) : d));
      break;
    }
    case ActionStringAdd: {
      const std::string b = vm.toString(pop()), a = vm.toString(pop());
      push(vm.concat(a, b));
      break;
    }
    case ActionRandomNumber: {
      const double max = num(pop());
      const int m = std::isfinite(max) ? static_cast<int>(std::clamp(max, 0.0, 2147483647.0)) : 0;
      push(Value(m <= 0 ? 0.0 : static_cast<double>(std::uniform_int_distribution<int>(0, m - 1)(rng()))));
      break;
    }
    case ActionCharToAscii: {
      const std::string s = vm.toString(pop());
      push(Value(s.empty() ? 0.0 : static_cast<double>(static_cast<std::uint8_t>(s[0]))));
      break;
    }
    case ActionMBCharToAscii: {
      const std::string s = vm.toString(pop());
      push(Value(static_cast<double>(firstCodePoint(s))));
      break;
    }
    case ActionAsciiToChar: {
      const int c = toInt32(num(pop())) & 0xff;
      push(Value(c ? std::string(1, static_cast<char>(c)) : std::string()));
      break;
    }
    case ActionMBAsciiToChar:
      push(Value(encodeUtf8(static_cast<std::uint32_t>(toInt32(num(pop()))))));
      break;
    case ActionAdd2: {
      Value b = pop(), a = pop();
      push(add2(vm, a, b));
      break;
    }
    case ActionLess2:
    case ActionGreater: {
      Value b = pop(), a = pop();
      if (op == ActionGreater) std::swap(a, b);
      if (a.isString() && b.isString()) {
        push(Value(a.rawString() < b.rawString()));
      } else {
        const double x = vm.toNumber(a), y = vm.toNumber(b);
        if (std::isnan(x) || std::isnan(y))
          push(Value());
        else
          push(Value(x < y));
      }
      break;
    }
    case ActionEquals2: {
      Value b = pop(), a = pop();
      push(Value(looseEquals(vm, a, b)));
      break;
    }
    case ActionStrictEquals: {
      Value b = pop(), a = pop();
      push(Value(strictEquals(a, b)));
      break;
    }
    case ActionToNumber:
      push(Value(num(pop())));
      break;
    case ActionToString:
      push(vm.stringValue(pop()));
      break;
    case ActionIncrement:
      push(Value(num(pop()) + 1));
      break;
    case ActionDecrement:
      push(Value(num(pop()) - 1));
      break;
    case ActionBitAnd:
    case ActionBitOr:
    case ActionBitXor:
    case ActionBitLShift:
    case ActionBitRShift:
    case ActionBitURShift: {
      const double bd = num(pop()), ad = num(pop());
      push(Value(bitOp(op, toInt32(ad), toInt32(bd))));
      break;
    }
    case ActionTypeOf:
      push(Value(typeName(pop())));
      break;
    default:
      break;
  }
  return Flow::Normal;
}

void Interp::pushRecord(std::span<const std::uint8_t> payload) {
  const std::vector<PushItem>& items = vm.actions_.push(payload, scratch_);
  pushItems(items.data(), items.size());
}

void Interp::pushItems(const PushItem* items, std::size_t n) {
  // A record of thousands of values costs as many actions.
  for (std::size_t i = 0; i < n; ++i) {
    if (i && vm.budget_) --vm.budget_;  // spend(1), without the call
    const PushItem& item = items[i];
    switch (item.kind) {
      case PushItem::Kind::Literal:
        push(item.value);
        break;
      case PushItem::Kind::Register:
        push(item.index < cx.registers.size() ? cx.registers[item.index] : Value());
        break;
      case PushItem::Kind::Constant:
        push(cx.constants && item.index < cx.constants->size() ? (*cx.constants)[item.index] : Value());
        break;
    }
  }
}

Flow Interp::stackOp(ActionCode op, Reader& r, std::span<const std::uint8_t> payload) {
  using enum ActionCode;
  switch (op) {
    case ActionPush:
      pushRecord(payload);
      break;
    case ActionPop:
      pop();
      break;
    case ActionPushDuplicate: {
      Value v = stack.empty() ? Value() : stack.back();
      push(v);
      break;
    }
    case ActionStackSwap: {
      Value b = pop(), a = pop();
      push(b);
      push(a);
      break;
    }
    case ActionStoreRegister: {
      const std::uint8_t reg = r.u8();
      if (reg < cx.registers.size()) cx.registers[reg] = stack.empty() ? Value() : stack.back();
      break;
    }
    case ActionConstantPool:
      cx.constants = vm.actions_.pool(payload);
      break;
    default:
      break;
  }
  return Flow::Normal;
}

}  // namespace movie::avm1
