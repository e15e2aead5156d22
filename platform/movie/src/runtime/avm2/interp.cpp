// The interpreter: one method body's instructions over its locals, operand stack and scope
// stack, with exception handlers. Every instruction costs one unit of the budget.
#include <array>
#include <cmath>

#include "vm.h"

namespace movie::avm2 {

Value xmlDescendants(Vm& vm, const Value& self, const Name& n);  // lib_xml.cpp
Value proxyName(Vm& vm, const Name& n);                          // lib_proxy.cpp
Value proxyCall(Vm& vm, const Value& self, const QString& method, Args args);

namespace {

[[noreturn]] void verifyFault(Vm& vm, const char* what) {
  vm.throwError(QStringLiteral("VerifyError"), QString::fromLatin1(what), 1030);
}

std::int64_t indexOf(const Value& v) {
  if (v.t == Value::T::Int) return v.i >= 0 ? v.i : -1;
  if (v.t == Value::T::Number && v.d >= 0 && v.d < 4294967295.0 && v.d == std::trunc(v.d))
    return static_cast<std::int64_t>(v.d);
  return -1;
}

// The operand stack: one block of max_stack values. The slots above the top hold nothing
// (no string, no object), so pushing a number writes only its tag and bits.
class OpStack {
 public:
  explicit OpStack(std::size_t cap) : v_(std::make_unique<Value[]>(cap)) {}
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  Value& back() { return v_[n_ - 1]; }
  Value& operator[](std::size_t i) { return v_[i]; }
  Value* end() { return v_.get() + n_; }
  Value& emplace_back() {
    Value& v = v_[n_++];
    v.t = Value::T::Undefined;
    return v;
  }
  void push_back(Value&& x) { v_[n_++] = std::move(x); }
  void push_back(const Value& x) {
    Value& v = v_[n_++];
    if (x.t <= Value::T::Number && x.s.isNull() && !x.o) {
      v.t = x.t;
      v.d = x.d;
    } else {
      v = x;
    }
  }
  void pop_back() { clean(v_[--n_]); }
  void resize(std::size_t n) {  // shrinks only
    while (n_ > n) pop_back();
  }
  void clear() { resize(0); }
  void setSize(std::size_t n) { n_ = n; }  // for the hot loop, which keeps the rule itself
  static void clean(Value& v) {
    if (!v.s.isNull()) v.s = QString();
    if (v.o) v.o.reset();
  }

 private:
  std::unique_ptr<Value[]> v_;
  std::size_t n_ = 0;
};

// Instruction groups run as one by the hot loop. Their fast path takes int operands only and
// cannot throw; with any other operand the full interpreter runs the group's first
// instruction alone, as if there were no group.
// The codes are ones the decoder never lets through.
enum : std::uint8_t {
  kLocalIntOp = 0xD8,  // getlocal x; <int op>            (top op x)
  kConstIntOp,         // push k; <int op>                (top op k)
  kLocalConstIntOp,    // getlocal x; push k; <int op> [<int op>]    push (x op k), or
  kLocalLocalIntOp,    // getlocal x; getlocal y; <int op> [<int op>]  below op2 (x op y)
  kLocalConstBranch,   // getlocal x; push k; if<cmp>
  kLocalLocalBranch,   // getlocal x; getlocal y; if<cmp>
  kIntSetLocal,        // convert_i / coerce_i; setlocal x
  kLocalIntOpStore,    // getlocal x; <int op>; [convert_i]; setlocal y   (y = top op x)
  kConstIntOpStore,    // push k; <int op>; [convert_i]; setlocal y
};

// Int ops whose result is an int whatever the ints they take (add, subtract and multiply
// may leave the int range).
bool intResult(std::uint8_t op) {
  return op == 0xA5 || op == 0xA6 || op == 0xA8 || op == 0xA9 || op == 0xAA || op == 0xC5 || op == 0xC6 ||
         op == 0xC7;
}

bool groupedIntOp(std::uint8_t op) {
  switch (op) {
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA5:
    case 0xA6:
    case 0xA8:
    case 0xA9:
    case 0xAA:
    case 0xC5:
    case 0xC6:
    case 0xC7:
      return true;
    default:
      return false;
  }
}

bool groupedBranch(std::uint8_t op) { return (op >= 0x0C && op <= 0x0F) || (op >= 0x13 && op <= 0x1A); }

// `op` of two ints, as the instruction's own handler computes it.
[[gnu::always_inline]] inline void intOp(std::uint8_t op, std::int32_t a, std::int32_t b, Value& out) {
  const auto ua = std::uint32_t(a), ub = std::uint32_t(b);
  std::int32_t r = 0;
  switch (op) {
    case 0xC5:
      r = std::int32_t(ua + ub);
      break;
    case 0xC6:
      r = std::int32_t(ua - ub);
      break;
    case 0xC7:
      r = std::int32_t(ua * ub);
      break;
    case 0xA8:
      r = a & b;
      break;
    case 0xA9:
      r = a | b;
      break;
    case 0xAA:
      r = a ^ b;
      break;
    case 0xA5:
      r = std::int32_t(ua << (ub & 31));
      break;
    case 0xA6:
      r = a >> (ub & 31);
      break;
    case 0xA0:
    case 0xA1: {
      const std::int64_t w = op == 0xA0 ? std::int64_t(a) + b : std::int64_t(a) - b;
      if (w < INT32_MIN || w > INT32_MAX) {
        out.t = Value::T::Number;
        out.d = double(w);
        return;
      }
      r = std::int32_t(w);
      break;
    }
    default: {  // multiply: -0 and products past int stay Numbers
      const double d = double(a) * double(b);
      if (d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d))) {
        r = std::int32_t(d);
        break;
      }
      out.t = Value::T::Number;
      out.d = d;
      return;
    }
  }
  out.t = Value::T::Int;
  out.i = r;
}

[[gnu::always_inline]] inline bool intBranch(std::uint8_t op, std::int32_t a, std::int32_t b) {
  switch (op) {
    case 0x0C:
      return !(a < b);
    case 0x0D:
      return !(a <= b);
    case 0x0E:
      return !(a > b);
    case 0x0F:
      return !(a >= b);
    case 0x13:
    case 0x19:
      return a == b;
    case 0x14:
    case 0x1A:
      return a != b;
    case 0x15:
      return a < b;
    case 0x16:
      return a <= b;
    case 0x17:
      return a > b;
    default:
      return a >= b;
  }
}

std::uint8_t hotHandler(const Instr* code, const Instr& in);

// Finds the groups of a body, once.
void prepareBody(AbcBody& b, const AbcFile& f) {
  auto& c = b.code;
  for (Instr& in : c) {
    in.run = in.op;
    in.len = 1;
    if (in.op >= 0xD0 && in.op <= 0xD7) {
      in.a = in.op & 3;                                     // the register, as getlocal names it
      if (std::uint32_t(in.a) >= b.localCount) in.run = 0;  // not hot: the full interpreter faults
    }
    if (in.op == 0x24 || in.op == 0x25) in.b = in.a;  // the int pushed
    if (in.op == 0x2D) in.b = std::size_t(in.a) < f.ints.size() ? f.ints[std::size_t(in.a)] : 0;
  }
  auto getsLocal = [&](std::size_t i) {
    return (c[i].op == 0x62 || (c[i].op >= 0xD0 && c[i].op <= 0xD3)) && std::uint32_t(c[i].a) < b.localCount;
  };
  auto setsLocal = [&](std::size_t i) {
    return (c[i].op == 0x63 || (c[i].op >= 0xD4 && c[i].op <= 0xD7)) && std::uint32_t(c[i].a) < b.localCount;
  };
  auto pushesInt = [&](std::size_t i) {  // the int goes to b
    if (c[i].op == 0x24 || c[i].op == 0x25) {
      c[i].b = c[i].a;
      return true;
    }
    if (c[i].op == 0x2D && std::size_t(c[i].a) < f.ints.size()) {
      c[i].b = f.ints[std::size_t(c[i].a)];
      return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < c.size(); ++i) {
    Instr& in = c[i];
    if (i + 2 < c.size() && getsLocal(i)) {
      const bool local2 = getsLocal(i + 1), const2 = !local2 && pushesInt(i + 1);
      if (local2 || const2) {
        if (groupedIntOp(c[i + 2].op)) {
          in.run = local2 ? kLocalLocalIntOp : kLocalConstIntOp;
          in.len = 3;
          // An int result taken at once by the value below (`s + i * 3`): one group more.
          if (i + 3 < c.size() && intResult(c[i + 2].op) && groupedIntOp(c[i + 3].op)) in.len = 4;
          continue;
        }
        if (groupedBranch(c[i + 2].op)) {
          in.run = local2 ? kLocalLocalBranch : kLocalConstBranch;
          in.len = 3;
          continue;
        }
      }
    }
    if (i + 1 < c.size()) {
      const bool local = getsLocal(i);
      if ((local || pushesInt(i)) && groupedIntOp(c[i + 1].op)) {
        in.run = local ? kLocalIntOp : kConstIntOp;
        in.len = 2;
        // The result stored in a local at once (an int op's convert_i does nothing).
        std::size_t at = i + 2;
        if (at < c.size() && (c[at].op == 0x73 || c[at].op == 0x83) && intResult(c[i + 1].op)) ++at;
        if (at < c.size() && setsLocal(at)) {
          in.run = local ? kLocalIntOpStore : kConstIntOpStore;
          in.len = std::uint8_t(at - i + 1);
        }
      } else if ((in.op == 0x73 || in.op == 0x83) && setsLocal(i + 1)) {
        in.run = kIntSetLocal;
        in.len = 2;
      }
    }
  }
  for (std::size_t i = 0; i < c.size(); ++i) c[i].hot = hotHandler(&c[i], c[i]);
  b.prepared = true;
}

// The hot loop's handlers. Arithmetic and branches get one handler per instruction (and per
// group), so that each has its own dispatch and a constant operation.
#define VFP_ARITH(X)                                                                                 \
  X(0xA0, Add)                                                                                       \
  X(0xA1, Subtract) X(0xA2, Multiply) X(0xA5, Lshift) X(0xA6, Rshift) X(0xA8, Bitand) X(0xA9, Bitor) \
      X(0xAA, Bitxor) X(0xC5, AddI) X(0xC6, SubtractI) X(0xC7, MultiplyI)
#define VFP_BRANCHES(X)                                                                              \
  X(0x0C, Nlt)                                                                                       \
  X(0x0D, Nle) X(0x0E, Ngt) X(0x0F, Nge) X(0x13, Eq) X(0x14, Ne) X(0x15, Lt) X(0x16, Le) X(0x17, Gt) \
      X(0x18, Ge) X(0x19, StrictEq) X(0x1A, StrictNe)
#define VFP_SIMPLE(X)                                                                                      \
  X(GetLocal)                                                                                              \
  X(SetLocal) X(Kill) X(PushInt) X(PushBool) X(Pop) X(Dup) X(Swap) X(ToInt) X(Not) X(StepTop) X(StepLocal) \
      X(Compare) X(Jump) X(IfBool) X(IntSetLocal)
enum Hot : std::uint8_t {
  hNone,
#define VFP_NAME(name) h##name,
  VFP_SIMPLE(VFP_NAME)
#undef VFP_NAME
#define VFP_NAME(op, name) hArith##name, hTop##name, hPush##name, hStore##name,
      VFP_ARITH(VFP_NAME)
#undef VFP_NAME
#define VFP_NAME(op, name) hIf##name, hGroupIf##name,
          VFP_BRANCHES(VFP_NAME)
#undef VFP_NAME
};

// The handler of an instruction (of its group when it heads one); hNone: not hot.
std::uint8_t hotHandler(const Instr* code, const Instr& in) {
  // The group's operation: second in some, last in others.
  const bool storing = in.run == kLocalIntOpStore || in.run == kConstIntOpStore;
  const bool pushing = in.run == kLocalConstIntOp || in.run == kLocalLocalIntOp;
  const std::uint8_t sub = in.len > 1 ? code[storing ? 1 : pushing ? 2 : in.len - 1].op : 0;
  switch (in.run) {
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
    case 0x62:
      return hGetLocal;
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7:
    case 0x63:
      return hSetLocal;
    case 0x08:
      return hKill;
    case 0x24:
    case 0x25:
    case 0x2D:
      return hPushInt;
    case 0x26:
    case 0x27:
      return hPushBool;
    case 0x29:
      return hPop;
    case 0x2A:
      return hDup;
    case 0x2B:
      return hSwap;
    case 0x73:
    case 0x83:
      return hToInt;
    case 0x96:
      return hNot;
    case 0xC0:
    case 0xC1:
      return hStepTop;
    case 0xC2:
    case 0xC3:
      return hStepLocal;
    case 0xAB:
    case 0xAC:
    case 0xAD:
    case 0xAE:
    case 0xAF:
    case 0xB0:
      return hCompare;
    case 0x10:
      return hJump;
    case 0x11:
    case 0x12:
      return hIfBool;
    case kIntSetLocal:
      return hIntSetLocal;
#define VFP_CASE(op, name) \
  case op:                 \
    return hArith##name;
      VFP_ARITH(VFP_CASE)
#undef VFP_CASE
#define VFP_CASE(op, name) \
  case op:                 \
    return hIf##name;
      VFP_BRANCHES(VFP_CASE)
#undef VFP_CASE
    case kLocalIntOp:
    case kConstIntOp:
      switch (sub) {
#define VFP_CASE(op, name) \
  case op:                 \
    return hTop##name;
        VFP_ARITH(VFP_CASE)
#undef VFP_CASE
        default:
          return hNone;
      }
    case kLocalIntOpStore:
    case kConstIntOpStore:
      switch (sub) {
#define VFP_CASE(op, name) \
  case op:                 \
    return hStore##name;
        VFP_ARITH(VFP_CASE)
#undef VFP_CASE
        default:
          return hNone;
      }
    case kLocalConstIntOp:
    case kLocalLocalIntOp:
      switch (sub) {
#define VFP_CASE(op, name) \
  case op:                 \
    return hPush##name;
        VFP_ARITH(VFP_CASE)
#undef VFP_CASE
        default:
          return hNone;
      }
    case kLocalConstBranch:
    case kLocalLocalBranch:
      switch (sub) {
#define VFP_CASE(op, name) \
  case op:                 \
    return hGroupIf##name;
        VFP_BRANCHES(VFP_CASE)
#undef VFP_CASE
        default:
          return hNone;
      }
    default:
      return hNone;
  }
}

// (The handlers' macros take `op` as a parameter name.)
inline std::uint8_t opcodeOf(const Instr& in) { return in.op; }

inline bool intCompare(std::uint8_t op, std::int32_t a, std::int32_t b) {
  switch (op) {
    case 0xAB:
    case 0xAC:
      return a == b;
    case 0xAD:
      return a < b;
    case 0xAE:
      return a <= b;
    case 0xAF:
      return a > b;
    default:
      return a >= b;
  }
}

// Runs instructions from `pc` for as long as they are hot and their operands are ones the
// fast paths take (ints, mostly); returns where it stopped, for the full interpreter to go on
// with. Nothing here throws or calls out, so the loop's state stays in registers; the budget
// is charged as the full interpreter charges it. Each handler dispatches the next instruction
// itself (labels as values, which GCC and Clang both have), so that the processor predicts
// every handler's successor on its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__GNUC__) && !defined(__clang__)
// Merging the handlers' dispatch tails into one would undo the point of them.
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
std::size_t
runHot(const Instr* code, std::size_t n, std::size_t pc, Value* loc, OpStack& st, std::size_t cap,
       std::size_t& budgetRef) {
  static const void* const labels[] = {&&out,
#define VFP_NAME(name) &&l##name,
                                       VFP_SIMPLE(VFP_NAME)
#undef VFP_NAME
#define VFP_NAME(op, name) &&lArith##name, &&lTop##name, &&lPush##name, &&lStore##name,
                                           VFP_ARITH(VFP_NAME)
#undef VFP_NAME
#define VFP_NAME(op, name) &&lIf##name, &&lGroupIf##name,
                                               VFP_BRANCHES(VFP_NAME)
#undef VFP_NAME
  };
  // The budget is looked at on branches only: what runs past it here touches nothing but
  // the frame's registers and stack, which the abort that follows throws away.
  std::int64_t budget = std::int64_t(std::min<std::size_t>(budgetRef, std::size_t{1} << 62));
  Value* const sb = &st[0];
  Value* sp = sb + st.size();  // one past the top
  Value* const limit = sb + cap;
  const Instr* in = code + pc;
  const Instr* const end = code + n;
  auto isInt = [](const Value& v) { return v.t == Value::T::Int; };
  auto drop = [&] { OpStack::clean(*--sp); };
#define VFP_NEXT()           \
  do {                       \
    if (in >= end) goto out; \
    goto* labels[in->hot];   \
  } while (0)
#define VFP_STEP()     \
  do {                 \
    budget -= in->len; \
    in += in->len;     \
    VFP_NEXT();        \
  } while (0)
#define VFP_BRANCH(taken, skip)                         \
  do {                                                  \
    budget -= (skip);                                   \
    if (budget < 0) goto out;                           \
    in = (taken) ? code + in[(skip)-1].b : in + (skip); \
    VFP_NEXT();                                         \
  } while (0)

  VFP_NEXT();
lGetLocal : {
  if (sp >= limit) goto out;
  const Value& l = loc[in->a];
  Value& v = *sp++;
  if (l.t <= Value::T::Number && l.s.isNull() && !l.o) {
    v.t = l.t;
    v.d = l.d;
  } else {
    v = l;
  }
  VFP_STEP();
}
lSetLocal : {
  if (sp == sb) goto out;
  Value& l = loc[in->a];
  Value& v = sp[-1];
  if (isInt(v) && l.s.isNull() && !l.o) {
    l.t = Value::T::Int;
    l.i = v.i;
  } else {
    l = std::move(v);
  }
  drop();
  VFP_STEP();
}
lKill:
  loc[in->a] = Value();
  VFP_STEP();
lPushInt:
  if (sp >= limit) goto out;
  sp[0].t = Value::T::Int;
  (sp++)->i = in->b;
  VFP_STEP();
lPushBool:
  if (sp >= limit) goto out;
  sp[0].t = Value::T::Bool;
  (sp++)->b = in->op == 0x26;
  VFP_STEP();
lPop:
  if (sp == sb) goto out;
  drop();
  VFP_STEP();
lDup:
  if (sp == sb || sp >= limit) goto out;
  sp[0] = sp[-1];
  ++sp;
  VFP_STEP();
lSwap:
  if (sp - sb < 2) goto out;
  std::swap(sp[-1], sp[-2]);
  VFP_STEP();
lToInt:
  if (sp == sb || !isInt(sp[-1])) goto out;
  VFP_STEP();
lNot:
  if (sp == sb || sp[-1].t != Value::T::Bool) goto out;
  sp[-1].b = !sp[-1].b;
  VFP_STEP();
lStepTop : {
  if (sp == sb || !isInt(sp[-1])) goto out;
  Value& v = sp[-1];
  v.i = std::int32_t(std::uint32_t(v.i) + (in->op == 0xC0 ? 1u : 0xFFFFFFFFu));
  VFP_STEP();
}
lStepLocal : {
  Value& v = loc[in->a];
  if (!isInt(v)) goto out;
  v.i = std::int32_t(std::uint32_t(v.i) + (in->op == 0xC2 ? 1u : 0xFFFFFFFFu));
  VFP_STEP();
}
lCompare : {
  if (sp - sb < 2 || !isInt(sp[-1]) || !isInt(sp[-2])) goto out;
  Value& r = sp[-2];
  r.b = intCompare(in->op, r.i, sp[-1].i);
  r.t = Value::T::Bool;
  --sp;
  VFP_STEP();
}
lJump:
  VFP_BRANCH(true, 1);
lIfBool : {
  if (sp == sb || sp[-1].t != Value::T::Bool) goto out;
  const bool taken = sp[-1].b == (in->op == 0x11);
  --sp;
  VFP_BRANCH(taken, 1);
}
lIntSetLocal : {
  if (sp == sb || !isInt(sp[-1])) goto out;
  Value& l = loc[in[1].a];
  if (l.s.isNull() && !l.o) {
    l.t = Value::T::Int;
    l.i = sp[-1].i;
  } else {
    l = Value::integer(sp[-1].i);
  }
  --sp;
  VFP_STEP();
}
// Operands of a group: the local `in->a`, then the local or int the second instruction
// names (a constant's value was put in its b).
#define VFP_SECOND(x)                                                \
  std::int32_t x = in[1].b;                                          \
  if (in->run == kLocalLocalIntOp || in->run == kLocalLocalBranch) { \
    if (!isInt(loc[in[1].a])) goto out;                              \
    x = loc[in[1].a].i;                                              \
  }
#define VFP_HANDLERS(op, name)                                                  \
  lArith##name : if (sp - sb < 2 || !isInt(sp[-1]) || !isInt(sp[-2])) goto out; \
  intOp(op, sp[-2].i, sp[-1].i, sp[-2]);                                        \
  --sp;                                                                         \
  VFP_STEP();                                                                   \
  lTop##name : {                                                                \
    if (sp == sb || !isInt(sp[-1])) goto out;                                   \
    std::int32_t x = in->b;                                                     \
    if (in->run == kLocalIntOp) {                                               \
      if (!isInt(loc[in->a])) goto out;                                         \
      x = loc[in->a].i;                                                         \
    }                                                                           \
    intOp(op, sp[-1].i, x, sp[-1]);                                             \
    VFP_STEP();                                                                 \
  }                                                                             \
  lStore##name : {                                                              \
    if (sp == sb || !isInt(sp[-1])) goto out;                                   \
    std::int32_t x = in->b;                                                     \
    if (in->run == kLocalIntOpStore) {                                          \
      if (!isInt(loc[in->a])) goto out;                                         \
      x = loc[in->a].i;                                                         \
    }                                                                           \
    Value& l = loc[in[in->len - 1].a];                                          \
    if (!l.s.isNull() || l.o) goto out;                                         \
    const std::int32_t top = (--sp)->i;                                         \
    intOp(op, top, x, l);                                                       \
    VFP_STEP();                                                                 \
  }                                                                             \
  lPush##name : {                                                               \
    if (sp >= limit || !isInt(loc[in->a])) goto out;                            \
    VFP_SECOND(x)                                                               \
    if (in->len == 4) { /* then the op of the fourth with the value below */    \
      if (sp == sb || !isInt(sp[-1])) goto out;                                 \
      intOp(op, loc[in->a].i, x, sp[0]); /* the free slot above, as scratch */  \
      intOp(opcodeOf(in[3]), sp[-1].i, sp[0].i, sp[-1]);                        \
      VFP_STEP();                                                               \
    }                                                                           \
    sp[0].t = Value::T::Int;                                                    \
    intOp(op, loc[in->a].i, x, *sp++);                                          \
    VFP_STEP();                                                                 \
  }
  VFP_ARITH(VFP_HANDLERS)
#undef VFP_HANDLERS
#define VFP_HANDLERS(op, name)                                     \
  lIf##name : {                                                    \
    if (sp - sb < 2 || !isInt(sp[-1]) || !isInt(sp[-2])) goto out; \
    const bool taken = intBranch(op, sp[-2].i, sp[-1].i);          \
    sp -= 2;                                                       \
    VFP_BRANCH(taken, 1);                                          \
  }                                                                \
  lGroupIf##name : {                                               \
    if (!isInt(loc[in->a])) goto out;                              \
    VFP_SECOND(x)                                                  \
    VFP_BRANCH(intBranch(op, loc[in->a].i, x), 3);                 \
  }
  VFP_BRANCHES(VFP_HANDLERS)
#undef VFP_HANDLERS
#undef VFP_SECOND
#undef VFP_NEXT
#undef VFP_STEP
#undef VFP_BRANCH
out:
  st.setSize(std::size_t(sp - sb));
  budgetRef = budget > 0 ? std::size_t(budget) : 0;
  return std::size_t(in - code);
}
#pragma GCC diagnostic pop
#undef VFP_ARITH
#undef VFP_BRANCHES
#undef VFP_SIMPLE

}  // namespace

Class* Vm::cachedClass(AbcUnit& u, std::uint32_t mn) {
  if (u.mnClass.size() != u.file.multinames.size()) {
    u.mnClass.assign(u.file.multinames.size(), nullptr);
    u.mnResolved.assign(u.file.multinames.size(), false);
  }
  if (!u.mnResolved[mn]) {
    Class* c = resolveClassName(u, mn);
    if (!c) return nullptr;  // not defined yet: try again later
    u.mnClass[mn] = c;
    u.mnResolved[mn] = true;
  }
  return u.mnClass[mn];
}

Value Vm::interpret(const Method& m, const Value& self, Args args,
                    const std::shared_ptr<std::vector<Value>>& outer) {
  AbcUnit& u = *m.unit;
  const AbcMethod& info = u.file.methods[std::size_t(m.index)];
  if (info.body < 0) verifyFault(*this, "a method without a body was called");
  AbcBody& body = u.file.bodies[std::size_t(info.body)];
  if (!body.prepared) prepareBody(body, u.file);
  const std::size_t np = info.paramTypes.size();
  if (!m.prepared) {
    m.paramTypes.resize(np);
    m.paramClasses.assign(np, nullptr);
    for (std::size_t i = 0; i < np; ++i)
      m.paramTypes[i] = slotTypeOf(u, info.paramTypes[i], &m.paramClasses[i]);
    m.prepared = true;
  }
  const std::size_t firstOptional = np - info.optional.size();
  const bool takesMore = info.flags & (AbcMethod::NeedRest | AbcMethod::NeedArguments);
  if (args.size() < firstOptional || (args.size() > np && !takesMore))
    throwError(QStringLiteral("ArgumentError"),
               QStringLiteral("Argument count mismatch on %1. Expected %2, got %3.")
                   .arg(m.name.isEmpty() ? QStringLiteral("function") : m.name)
                   .arg(args.size() < firstOptional ? firstOptional : np)
                   .arg(args.size()),
               1063);
  std::vector<Value> loc(body.localCount);
  loc[0] = self;
  for (std::size_t i = 0; i < np; ++i) {
    Value v = i < args.size() ? args[i] : defaultValue(u, info.optional[i - firstOptional]);
    const SlotType t = m.paramTypes[i];
    if (t == SlotType::Object && !m.paramClasses[i] && info.paramTypes[i])
      m.paramClasses[i] = cachedClass(u, info.paramTypes[i]);
    loc[1 + i] = t == SlotType::Any ? std::move(v) : coerce(v, t, m.paramClasses[i]);
  }
  if (info.flags & AbcMethod::NeedRest) {
    std::vector<Value> rest;
    for (std::size_t i = np; i < args.size(); ++i) rest.push_back(args[i]);
    loc[np + 1] = Value::object(newArray(std::move(rest)));
  } else if (info.flags & AbcMethod::NeedArguments) {
    auto a = newArray(std::vector<Value>(args.begin(), args.end()));
    loc[np + 1] = Value::object(a);
  }

  const std::size_t stackCap = std::size_t(body.maxStack) + 1;
  OpStack st(stackCap);
  std::vector<Value> scope;
  std::vector<bool> withScope;
  const std::size_t scopeCap = std::size_t(body.maxScopeDepth) + 1;
  const std::vector<Instr>& code = body.code;
  std::size_t pc = 0;

  auto push = [&](Value v) {
    if (st.size() >= stackCap) verifyFault(*this, "the operand stack overflows");
    st.push_back(std::move(v));
  };
  auto pop = [&]() -> Value {
    if (st.empty()) verifyFault(*this, "the operand stack underflows");
    Value v = std::move(st.back());
    st.pop_back();
    return v;
  };
  auto top = [&]() -> Value& {
    if (st.empty()) verifyFault(*this, "the operand stack underflows");
    return st.back();
  };
  auto popArgs = [&](std::int32_t n) {
    if (n < 0 || std::size_t(n) > st.size()) verifyFault(*this, "the operand stack underflows");
    std::vector<Value> a(std::make_move_iterator(st.end() - n), std::make_move_iterator(st.end()));
    st.resize(st.size() - std::size_t(n));
    return a;
  };
  auto setRuntimeName = [&](Name& n, const Value& v) {
    n.key = v;
    n.index = indexOf(v);
    if (v.isObject() && v.o->kind == Kind::QName) {
      n.name = v.o->text;
      n.oneNs = v.o->nsId;
      n.nss = nullptr;
      n.nsCount = 1;
      return;
    }
    n.name = n.index >= 0 && v.t == Value::T::Int ? QString::number(v.i) : toString(v);
    if (n.index < 0 && v.isString()) {
      std::int64_t idx = -1;
      bool digits = !v.s.isEmpty() && v.s.size() <= 10 && (v.s.size() == 1 || v.s[0] != u'0');
      for (QChar c : v.s) digits = digits && c >= u'0' && c <= u'9';
      if (digits) idx = v.s.toLongLong();
      if (idx >= 0 && idx < 4294967295LL) n.index = idx;
    }
  };
  auto nsOf = [&](const Value& v) {
    if (v.isObject() && v.o->kind == Kind::Namespace) return v.o->nsId;
    throwError(QStringLiteral("TypeError"), QStringLiteral("A namespace was expected."), 1034);
  };
  auto readName = [&](std::int32_t index) {
    const AbcMultiname& mn = u.file.multinames[std::size_t(index)];
    Name n;
    n.mn = &mn;
    n.unit = &u;
    n.attribute = mn.attribute();
    const AbcMultiname& named = mn.kind == MnKind::TypeName ? u.file.multinames[mn.base] : mn;
    switch (named.kind) {
      case MnKind::QName:
      case MnKind::QNameA:
        n.oneNs = u.ns[named.ns];
        break;
      case MnKind::Multiname:
      case MnKind::MultinameA:
      case MnKind::MultinameL:
      case MnKind::MultinameLA:
        n.nss = u.nsSets[named.nsSet].data();
        n.nsCount = u.nsSets[named.nsSet].size();
        break;
      default:
        break;
    }
    if (named.runtimeName()) {
      setRuntimeName(n, pop());
    } else if (named.name == 0) {
      n.anyName = true;
    } else {
      n.name = u.strings[named.name];
      if (!n.name.isEmpty() && n.name[0] >= u'0' && n.name[0] <= u'9') {
        bool ok = false;
        const qlonglong idx = n.name.toLongLong(&ok);
        if (ok && idx >= 0 && QString::number(idx) == n.name) n.index = idx;
      }
    }
    if (named.runtimeNs()) n.oneNs = nsOf(pop());
    return n;
  };
  // A proxy on the scope stack answers by its declared names only, unless pushed by `with`
  // (its own methods look names up through it).
  auto scopeHas = [&](const Value& v, const Name& n, bool with) {
    if (!with && v.isObject() && v.o->cls->isProxy && v.o->kind != Kind::Class)
      return findBinding(v.o->cls->instance, n) != nullptr;
    return hasProperty(v, n);
  };
  auto findProp = [&](const Name& n, bool strict) -> Value {
    for (std::size_t i = scope.size(); i-- > 0;)
      if (scopeHas(scope[i], n, withScope[i])) return scope[i];
    if (outer)
      for (std::size_t i = outer->size(); i-- > 0;)
        if (scopeHas((*outer)[i], n, false)) return (*outer)[i];
    Value v;
    ObjRef holder;
    if (lookupDomain(n, v, &holder)) return holder ? Value::object(holder) : Value::object(builtinGlobal);
    if (strict)
      throwError(QStringLiteral("ReferenceError"), QStringLiteral("Variable %1 is not defined.").arg(n.name),
                 1065);
    if (outer && !outer->empty()) return outer->front();
    return scope.empty() ? Value::object(builtinGlobal) : scope.front();
  };
  auto typeClass = [&](std::int32_t mnIndex) -> Class* {
    const AbcMultiname& mn = u.file.multinames[std::size_t(mnIndex)];
    Class* c = cachedClass(u, std::uint32_t(mnIndex));
    if (!c && mn.kind != MnKind::TypeName)
      throwError(QStringLiteral("ReferenceError"),
                 QStringLiteral("Class %1 could not be found.").arg(u.strings[mn.name]), 1014);
    return c;
  };
  auto slotOf = [&](const Value& obj, std::int32_t id) -> Value& {
    if (!obj.isObject())
      throwError(QStringLiteral("TypeError"),
                 QStringLiteral("Cannot access a property or method of a null object reference."), 1009);
    if (id < 1 || std::size_t(id) > obj.o->slotv.size()) verifyFault(*this, "a slot index is out of range");
    return obj.o->slotv[std::size_t(id - 1)];
  };
  auto slotStore = [&](const Value& obj, std::int32_t id, Value v) {
    Value& s = slotOf(obj, id);
    const Traits& t = obj.o->traits ? *obj.o->traits : obj.o->cls->instance;
    const auto i = std::size_t(id - 1);
    s = i < t.types.size() ? coerce(v, t.types[i], t.classTypes[i]) : std::move(v);
  };
  auto superClass = [&]() -> Class* {
    if (!m.owner || !m.owner->base) verifyFault(*this, "super used outside a subclass");
    return m.owner->base;
  };
  // One XML node enumerates as a list of itself, as E4X has it.
  auto xmlNode = [](const Object& o) { return o.kind == Kind::Xml && o.number >= 0; };
  auto enumNext = [&](const Value& obj, std::int32_t idx) -> std::int32_t {
    if (!obj.isObject()) return 0;
    Object& o = *obj.o;
    if (xmlNode(o)) return idx <= 0 ? 1 : 0;
    if (o.cls->isProxy && o.kind != Kind::Class) {
      Value a[] = {Value::integer(idx)};
      return toInt(proxyCall(*this, obj, QStringLiteral("nextNameIndex"), a));
    }
    std::size_t i = idx < 0 ? 0 : std::size_t(idx);
    const std::size_t e = o.elems.size(), d = o.dyn.entries(), p = o.pairs.size();
    while (i < e + d + p) {
      ++i;
      if (i <= e) return std::int32_t(i);
      if (i <= e + d) {
        if (o.dyn.live(i - e - 1)) return std::int32_t(i);
        continue;
      }
      return std::int32_t(i);
    }
    return 0;
  };
  auto enumName = [&](const Value& obj, std::int32_t idx, bool value) -> Value {
    if (!obj.isObject() || idx < 1) return Value();
    Object& o = *obj.o;
    if (xmlNode(o)) return idx != 1 ? Value() : value ? obj : Value::string(QStringLiteral("0"));
    if (o.cls->isProxy && o.kind != Kind::Class) {
      Value a[] = {Value::integer(idx)};
      return proxyCall(*this, obj, value ? QStringLiteral("nextValue") : QStringLiteral("nextName"), a);
    }
    std::size_t i = std::size_t(idx) - 1;
    if (i < o.elems.size())
      return value ? o.elems[i]
                   : (o.kind == Kind::Vector ? Value::integer(std::int32_t(i))
                                             : Value::string(QString::number(i)));
    i -= o.elems.size();
    if (i < o.dyn.entries()) return value ? o.dyn.at(i).second : Value::string(o.dyn.at(i).first);
    i -= o.dyn.entries();
    if (i < o.pairs.size()) return value ? o.pairs[i].second : o.pairs[i].first;
    return Value();
  };

  for (;;) {
    try {
      while (pc < code.size()) {
        if (code[pc].hot) {
          pc = runHot(code.data(), code.size(), pc, loc.data(), st, stackCap, budget_);
          if (pc >= code.size()) break;
        }
        if (budget_ == 0) abort();
        --budget_;
        const Instr& in = code[pc++];
        switch (in.op) {
          case 0x01:
          case 0x02:
          case 0x09:
          case 0xEF:
          case 0xF0:
          case 0xF1:
          case 0xF2:
          case 0xF3:
          case 0x06:
            break;
          case 0x78:  // checkfilter: the E4X filter runs over XML only
            if (!top().isObject() || top().o->kind != Kind::Xml)
              throwError(QStringLiteral("TypeError"),
                         QStringLiteral("Filter operator not supported on type %1.")
                             .arg(top().isNullish() ? toString(top()) : classOf(top())->name),
                         1123);
            break;
          case 0x07:
            pop();
            break;  // dxnslate
          case 0x03:
            throw Thrown{pop()};
          case 0x04: {  // getsuper
            Name n = readName(in.a);
            Value obj = pop();
            Class* base = superClass();
            const Binding* b = findBinding(base->instance, n);
            if (b && b->k == Binding::K::Accessor && b->getter)
              push(invoke(*b->getter, obj, {}, b->getter->scope));
            else if (b && b->k == Binding::K::Method) {
              auto f = newFunction(b->method, b->method->scope);
              f->bound = true;
              f->boundThis = obj;
              push(Value::object(f));
            } else {
              push(getProperty(obj, n));
            }
            break;
          }
          case 0x05: {  // setsuper
            Value v = pop();
            Name n = readName(in.a);
            Value obj = pop();
            Class* base = superClass();
            const Binding* b = findBinding(base->instance, n);
            if (b && b->k == Binding::K::Accessor && b->setter) {
              Value a[] = {v};
              invoke(*b->setter, obj, a, b->setter->scope);
            } else {
              setProperty(obj, n, v);
            }
            break;
          }
          case 0x08:
            loc[std::size_t(in.a)] = Value();
            break;
          case 0x0C: {
            Value b = pop(), a = pop();
            if (lessThan(a, b) != 1) pc = std::size_t(in.b);
            break;
          }
          case 0x0D: {
            Value b = pop(), a = pop();
            if (lessThan(b, a) != 0) pc = std::size_t(in.b);
            break;
          }
          case 0x0E: {
            Value b = pop(), a = pop();
            if (lessThan(b, a) != 1) pc = std::size_t(in.b);
            break;
          }
          case 0x0F: {
            Value b = pop(), a = pop();
            if (lessThan(a, b) != 0) pc = std::size_t(in.b);
            break;
          }
          case 0x10:
            pc = std::size_t(in.b);
            break;
          case 0x11:
            if (toBoolean(pop())) pc = std::size_t(in.b);
            break;
          case 0x12:
            if (!toBoolean(pop())) pc = std::size_t(in.b);
            break;
          case 0x13: {
            Value b = pop(), a = pop();
            if (equals(a, b)) pc = std::size_t(in.b);
            break;
          }
          case 0x14: {
            Value b = pop(), a = pop();
            if (!equals(a, b)) pc = std::size_t(in.b);
            break;
          }
          case 0x15: {
            if (st.size() >= 2 && st.back().t == Value::T::Int && st[st.size() - 2].t == Value::T::Int) {
              const bool lt = st[st.size() - 2].i < st.back().i;
              st.resize(st.size() - 2);
              if (lt) pc = std::size_t(in.b);
              break;
            }
            Value b = pop(), a = pop();
            if (lessThan(a, b) == 1) pc = std::size_t(in.b);
            break;
          }
          case 0x16: {
            Value b = pop(), a = pop();
            if (lessThan(b, a) == 0) pc = std::size_t(in.b);
            break;
          }
          case 0x17: {
            Value b = pop(), a = pop();
            if (lessThan(b, a) == 1) pc = std::size_t(in.b);
            break;
          }
          case 0x18: {
            Value b = pop(), a = pop();
            if (lessThan(a, b) == 0) pc = std::size_t(in.b);
            break;
          }
          case 0x19: {
            Value b = pop(), a = pop();
            if (strictEquals(a, b)) pc = std::size_t(in.b);
            break;
          }
          case 0x1A: {
            Value b = pop(), a = pop();
            if (!strictEquals(a, b)) pc = std::size_t(in.b);
            break;
          }
          case 0x1B: {
            const auto& table = body.switches[std::size_t(in.a)];
            const std::int32_t i = toInt(pop());
            pc = std::size_t(i >= 0 && i < in.b ? table[std::size_t(i) + 1] : table[0]);
            break;
          }
          case 0x1C:
          case 0x30: {  // pushwith, pushscope
            Value v = pop();
            if (v.isNullish())
              throwError(QStringLiteral("TypeError"),
                         QStringLiteral("Cannot access a property or method of a null object reference."),
                         1009);
            if (scope.size() >= scopeCap) verifyFault(*this, "the scope stack overflows");
            scope.push_back(std::move(v));
            withScope.push_back(in.op == 0x1C);
            break;
          }
          case 0x1D:
            if (scope.empty()) verifyFault(*this, "the scope stack underflows");
            scope.pop_back();
            withScope.pop_back();
            break;
          case 0x1E: {
            Value i = pop(), o = pop();
            push(enumName(o, toInt(i), false));
            break;
          }
          case 0x23: {
            Value i = pop(), o = pop();
            push(enumName(o, toInt(i), true));
            break;
          }
          case 0x1F: {
            Value i = pop(), o = pop();
            push(Value::integer(enumNext(o, toInt(i))));
            break;
          }
          case 0x32: {
            Value& obj = loc[std::size_t(in.a)];
            Value& idx = loc[std::size_t(in.b)];
            const std::int32_t next = enumNext(obj, toInt(idx));
            idx = Value::integer(next);
            if (next == 0) obj = Value::null();
            push(Value::boolean(next != 0));
            break;
          }
          case 0x20:
            push(Value::null());
            break;
          case 0x21:
            push(Value());
            break;
          case 0x24:
          case 0x25:
            if (st.size() >= stackCap) verifyFault(*this, "the operand stack overflows");
            st.emplace_back();
            st.back().t = Value::T::Int;
            st.back().i = in.a;
            break;
          case 0x26:
            push(Value::boolean(true));
            break;
          case 0x27:
            push(Value::boolean(false));
            break;
          case 0x28:
            push(Value::real(std::nan("")));
            break;
          case 0x29:
            pop();
            break;
          case 0x2A: {
            Value v = top();
            push(std::move(v));
            break;
          }
          case 0x2B: {
            if (st.size() < 2) verifyFault(*this, "the operand stack underflows");
            std::swap(st[st.size() - 1], st[st.size() - 2]);
            break;
          }
          case 0x2C:
            push(Value::string(u.strings[std::size_t(in.a)]));
            break;
          case 0x2D:
            push(Value::integer(u.file.ints[std::size_t(in.a)]));
            break;
          case 0x2E:
            push(Value::number(u.file.uints[std::size_t(in.a)]));
            break;
          case 0x2F:
            push(Value::number(u.file.doubles[std::size_t(in.a)]));
            break;
          case 0x31: {
            auto ns = newObject(cNamespace);
            ns->nsId = u.ns[std::size_t(in.a)];
            ns->text = nsUri(ns->nsId);
            push(Value::object(ns));
            break;
          }
          case 0x40: {  // newfunction
            auto sc = std::make_shared<std::vector<Value>>(outer ? *outer : std::vector<Value>{});
            sc->insert(sc->end(), scope.begin(), scope.end());
            push(Value::object(newFunction(u.methods[std::size_t(in.a)], std::move(sc))));
            break;
          }
          case 0x41: {  // call
            auto a = popArgs(in.a);
            Value recv = pop(), fn = pop();
            push(call(fn, recv, a));
            break;
          }
          case 0x42: {  // construct
            auto a = popArgs(in.a);
            Value fn = pop();
            push(construct(fn, a));
            break;
          }
          case 0x43: {  // callmethod: the receiver's method of that dispatch id
            auto a = popArgs(in.b);
            Value recv = pop();
            if (recv.isNullish())
              throwError(QStringLiteral("TypeError"),
                         QStringLiteral("Cannot access a property or method of a null object reference."),
                         1009);
            const Class* c = classOf(recv);
            const bool statics = recv.isObject() && recv.o->kind == Kind::Class;
            const auto& table = statics ? recv.o->classInfo->staticDispatch : c->dispatch;
            const auto it = table.find(std::uint32_t(in.a));
            if (it == table.end()) verifyFault(*this, "callmethod names no method of its receiver");
            const std::shared_ptr<Method> target = it->second;
            push(invoke(*target, recv, a, target->scope));
            break;
          }
          case 0x44: {  // callstatic
            auto a = popArgs(in.b);
            Value recv = pop();
            push(invoke(*u.methods[std::size_t(in.a)], recv, a, outer));
            break;
          }
          case 0x45:
          case 0x4E: {  // callsuper, callsupervoid
            auto a = popArgs(in.b);
            Name n = readName(in.a);
            Value obj = pop();
            Class* base = superClass();
            const Binding* b = findBinding(base->instance, n);
            Value r;
            if (b && b->k == Binding::K::Method)
              r = invoke(*b->method, obj, a, b->method->scope);
            else
              r = call(getProperty(obj, n), obj, a);
            if (in.op == 0x45) push(std::move(r));
            break;
          }
          case 0x46:
          case 0x4C:
          case 0x4F: {  // callproperty, callproplex, callpropvoid
            auto a = popArgs(in.b);
            Name n = readName(in.a);
            Value obj = pop();
            Value r = callProperty(obj, n, a);
            if (in.op != 0x4F) push(std::move(r));
            break;
          }
          case 0x47:
            return Value();
          case 0x48:
            return pop();
          case 0x49: {  // constructsuper
            auto a = popArgs(in.a);
            Value obj = pop();
            Class* base = m.owner ? m.owner->base : nullptr;
            if (base && base->iinit) invoke(*base->iinit, obj, a, base->scope);
            break;
          }
          case 0x4A: {  // constructprop
            auto a = popArgs(in.b);
            Name n = readName(in.a);
            Value obj = pop();
            push(construct(getProperty(obj, n), a));
            break;
          }
          case 0x50: {
            const std::int32_t v = toInt(pop());
            push(Value::integer(v & 1 ? -1 : 0));
            break;
          }
          case 0x51: {
            const std::int32_t v = toInt(pop());
            push(Value::integer(std::int8_t(v & 0xFF)));
            break;
          }
          case 0x52: {
            const std::int32_t v = toInt(pop());
            push(Value::integer(std::int16_t(v & 0xFFFF)));
            break;
          }
          case 0x53: {  // applytype
            auto params = popArgs(in.a);
            Value base = pop();
            if (!base.isObject() || base.o->kind != Kind::Class || !base.o->classInfo->isVector ||
                params.size() != 1)
              throwError(QStringLiteral("TypeError"), QStringLiteral("Only Vector takes a type parameter."),
                         1127);
            Class* elem =
                params[0].isObject() && params[0].o->kind == Kind::Class ? params[0].o->classInfo : nullptr;
            push(Value::object(vectorClass(elem)->object));
            break;
          }
          case 0x55: {  // newobject
            if (in.a < 0 || std::size_t(in.a) * 2 > st.size())
              verifyFault(*this, "the operand stack underflows");
            auto a = popArgs(in.a * 2);
            auto o = newPlain();
            for (std::size_t i = 0; i + 1 < a.size(); i += 2) o->dyn.set(toString(a[i]), a[i + 1]);
            push(Value::object(o));
            break;
          }
          case 0x56:
            push(Value::object(newArray(popArgs(in.a))));
            break;
          case 0x57: {  // newactivation
            auto& t = u.activationTraits[info.body];
            if (!t) {
              t = std::make_unique<Traits>();
              buildTraits(u, body.traits, *t, nullptr, outer, nullptr);
            }
            auto o = ObjRef(new Object(cObject, Kind::Activation));
            track(o);
            o->traits = t.get();
            initSlots(*o, *t);
            push(Value::object(o));
            break;
          }
          case 0x58: {  // newclass
            Value b = pop();
            Class* base = nullptr;
            if (b.isObject() && b.o->kind == Kind::Class)
              base = b.o->classInfo;
            else if (!b.isNullish())
              verifyFault(*this, "a class extends something that is not a class");
            if (u.classes[std::size_t(in.a)]) verifyFault(*this, "a class is defined twice");
            auto sc = std::make_shared<std::vector<Value>>(outer ? *outer : std::vector<Value>{});
            sc->insert(sc->end(), scope.begin(), scope.end());
            push(Value::object(newClass(u, in.a, base, sc)->object));
            break;
          }
          case 0x59: {  // getdescendants
            Name n = readName(in.a);
            Value obj = pop();
            if (obj.isObject() && obj.o->cls->isProxy && obj.o->kind != Kind::Class) {
              Value a[] = {proxyName(*this, n)};
              push(proxyCall(*this, obj, QStringLiteral("getDescendants"), a));
              break;
            }
            push(xmlDescendants(*this, obj, n));
            break;
          }
          case 0x5A: {  // newcatch
            const AbcException& e = body.exceptions[std::size_t(in.a)];
            auto& t = u.catchTraits[(std::int64_t(info.body) << 32) | in.a];
            if (!t) {
              t = std::make_unique<Traits>();
              if (e.varName) {
                const AbcMultiname& mn = u.file.multinames[e.varName];
                Binding b;
                b.slot = 0;
                const int ns = mn.kind == MnKind::QName || mn.kind == MnKind::QNameA ? u.ns[mn.ns] : 0;
                t->map[Key{ns, u.strings[mn.name]}] = b;
                t->defaults.push_back(Value());
                t->types.push_back(SlotType::Any);
                t->classTypes.push_back(nullptr);
              }
            }
            auto o = ObjRef(new Object(cObject, Kind::Catch));
            track(o);
            o->traits = t.get();
            initSlots(*o, *t);
            push(Value::object(o));
            break;
          }
          case 0x5D:
          case 0x5E:
          case 0x5F: {  // findpropstrict, findproperty, finddef
            Name n = readName(in.a);
            push(findProp(n, in.op != 0x5E));
            break;
          }
          case 0x60: {  // getlex
            const AbcMultiname& mn = u.file.multinames[std::size_t(in.a)];
            if (mn.kind == MnKind::TypeName) {
              Class* c = typeClass(in.a);
              push(c ? Value::object(c->object) : Value());
              break;
            }
            Name n = readName(in.a);
            Value obj = findProp(n, true);
            push(getProperty(obj, n));
            break;
          }
          case 0x61:
          case 0x68: {  // setproperty, initproperty
            Value v = pop();
            Name n = readName(in.a);
            Value obj = pop();
            setProperty(obj, n, std::move(v), in.op == 0x68);
            break;
          }
          case 0x62:
            push(loc[std::size_t(in.a)]);
            break;
          case 0x63:
            loc[std::size_t(in.a)] = pop();
            break;
          case 0x64:
            push(outer && !outer->empty() ? outer->front()
                 : scope.empty()          ? Value::object(builtinGlobal)
                                          : scope.front());
            break;
          case 0x65: {
            const std::size_t index = std::uint8_t(in.a);  // the operand is an unsigned byte
            if (index >= scope.size()) verifyFault(*this, "a scope index is out of range");
            push(scope[index]);
            break;
          }
          case 0x66: {
            Name n = readName(in.a);
            Value obj = pop();
            push(getProperty(obj, n));
            break;
          }
          case 0x6A: {
            Name n = readName(in.a);
            Value obj = pop();
            push(Value::boolean(deleteProperty(obj, n)));
            break;
          }
          case 0x6C: {
            Value o = pop();
            push(slotOf(o, in.a));
            break;
          }
          case 0x6D: {
            Value v = pop(), o = pop();
            slotStore(o, in.a, std::move(v));
            break;
          }
          case 0x6E: {
            const Value g = outer && !outer->empty() ? outer->front()
                            : scope.empty()          ? Value()
                                                     : scope.front();
            push(slotOf(g, in.a));
            break;
          }
          case 0x6F: {
            Value v = pop();
            const Value g = outer && !outer->empty() ? outer->front()
                            : scope.empty()          ? Value()
                                                     : scope.front();
            slotStore(g, in.a, std::move(v));
            break;
          }
          case 0x70: {
            Value v = pop();
            push(Value::string(toString(v)));
            break;
          }
          case 0x85: {
            Value v = pop();
            push(v.isNullish() ? Value::null() : Value::string(toString(v)));
            break;
          }
          case 0x71:
          case 0x72: {
            QString s = toString(pop());
            s.replace(u'&', QStringLiteral("&amp;"))
                .replace(u'<', QStringLiteral("&lt;"))
                .replace(u'>', QStringLiteral("&gt;"));
            if (in.op == 0x72) s.replace(u'"', QStringLiteral("&quot;"));
            push(Value::string(s));
            break;
          }
          case 0x73:
          case 0x83: {
            Value& v = top();
            if (v.t != Value::T::Int) {
              const std::int32_t x = toInt(v);
              v = Value::integer(x);
            }
            break;
          }
          case 0x74:
          case 0x88: {
            Value& v = top();
            v = Value::number(double(toUint(v)));
            break;
          }
          case 0x75:
          case 0x84: {
            Value& v = top();
            if (!v.isNumber()) v = Value::number(toNumber(v));
            break;
          }
          case 0x76:
          case 0x81: {
            Value& v = top();
            v = Value::boolean(toBoolean(v));
            break;
          }
          case 0x77: {
            if (top().isNullish())
              throwError(QStringLiteral("TypeError"),
                         QStringLiteral("Cannot access a property or method of a null object reference."),
                         1009);
            break;
          }
          case 0x89: {
            Value& v = top();
            if (v.isUndefined()) v = Value::null();
            break;
          }
          case 0x82:
            break;
          case 0x80: {  // coerce
            Class* c = typeClass(in.a);
            Value& v = top();
            v = coerce(
                v, c ? (c->primitive != SlotType::Any ? c->primitive : SlotType::Object) : SlotType::Any, c);
            break;
          }
          case 0x86: {
            Class* c = typeClass(in.a);
            Value& v = top();
            if (!isType(v, c)) v = Value::null();
            break;
          }
          case 0x87: {
            Value t = pop();
            Value& v = top();
            if (!t.isObject() || t.o->kind != Kind::Class)
              throwError(QStringLiteral("TypeError"), QStringLiteral("The right side of as must be a class."),
                         1041);
            if (!isType(v, t.o->classInfo)) v = Value::null();
            break;
          }
          case 0xB2: {
            Class* c = typeClass(in.a);
            Value& v = top();
            v = Value::boolean(isType(v, c));
            break;
          }
          case 0xB3: {
            Value t = pop();
            Value& v = top();
            if (!t.isObject() || t.o->kind != Kind::Class)
              throwError(QStringLiteral("TypeError"), QStringLiteral("The right side of is must be a class."),
                         1041);
            v = Value::boolean(isType(v, t.o->classInfo));
            break;
          }
          case 0xB1: {  // instanceof
            Value t = pop(), v = pop();
            bool r = false;
            if (t.isObject() && t.o->kind == Kind::Class) {
              r = v.isObject() && isType(v, t.o->classInfo);
            } else if (t.isObject() && t.o->kind == Kind::Function) {
              const Value proto = get(t, QStringLiteral("prototype"));
              if (v.isObject() && proto.isObject())
                for (Object* p = v.o->proto.get(); p && !r; p = p->proto.get()) r = p == proto.o.get();
            } else {
              throwError(QStringLiteral("TypeError"),
                         QStringLiteral("The right side of instanceof must be a class or function."), 1040);
            }
            push(Value::boolean(r));
            break;
          }
          case 0xB4: {  // in
            Value obj = pop(), nameV = pop();
            Name n;
            setRuntimeName(n, nameV);
            push(Value::boolean(hasProperty(obj, n)));
            break;
          }
          case 0x90: {
            Value& v = top();
            v = Value::number(-toNumber(v));
            break;
          }
          case 0x91: {
            Value& v = top();
            v = v.t == Value::T::Int ? Value::number(double(v.i) + 1) : Value::number(toNumber(v) + 1);
            break;
          }
          case 0x93: {
            Value& v = top();
            v = v.t == Value::T::Int ? Value::number(double(v.i) - 1) : Value::number(toNumber(v) - 1);
            break;
          }
          case 0x92: {
            Value& v = loc[std::size_t(in.a)];
            v = Value::number(toNumber(v) + 1);
            break;
          }
          case 0x94: {
            Value& v = loc[std::size_t(in.a)];
            v = Value::number(toNumber(v) - 1);
            break;
          }
          case 0xC0: {
            Value& v = top();
            v = Value::integer(std::int32_t(std::uint32_t(toInt(v)) + 1u));
            break;
          }
          case 0xC1: {
            Value& v = top();
            v = Value::integer(std::int32_t(std::uint32_t(toInt(v)) - 1u));
            break;
          }
          case 0xC2: {
            Value& v = loc[std::size_t(in.a)];
            if (v.t == Value::T::Int)
              v.i = std::int32_t(std::uint32_t(v.i) + 1u);
            else
              v = Value::integer(std::int32_t(std::uint32_t(toInt(v)) + 1u));
            break;
          }
          case 0xC3: {
            Value& v = loc[std::size_t(in.a)];
            v = Value::integer(std::int32_t(std::uint32_t(toInt(v)) - 1u));
            break;
          }
          case 0xC4: {
            Value& v = top();
            v = Value::integer(std::int32_t(0u - std::uint32_t(toInt(v))));
            break;
          }
          case 0x95: {
            Value& v = top();
            v = Value::string(typeOf(v));
            break;
          }
          case 0x96: {
            Value& v = top();
            v = Value::boolean(!toBoolean(v));
            break;
          }
          case 0x97: {
            Value& v = top();
            v = Value::integer(~toInt(v));
            break;
          }
          case 0xA0: {  // add
            Value b = pop();
            Value& a = top();
            if (a.t == Value::T::Int && b.t == Value::T::Int) {
              a = Value::number(double(a.i) + double(b.i));
            } else if (a.isNumber() && b.isNumber()) {
              a = Value::number(a.num() + b.num());
            } else {
              const Value pa = toPrimitive(a, false), pb = toPrimitive(b, false);
              if (pa.isString() || pb.isString())
                a = Value::string(checkedConcat(toString(pa), toString(pb)));
              else
                a = Value::number(toNumber(pa) + toNumber(pb));
            }
            break;
          }
          case 0xA1: {
            Value b = pop();
            Value& a = top();
            a = Value::number(toNumber(a) - toNumber(b));
            break;
          }
          case 0xA2: {
            Value b = pop();
            Value& a = top();
            a = Value::number(toNumber(a) * toNumber(b));
            break;
          }
          case 0xA3: {
            Value b = pop();
            Value& a = top();
            a = Value::number(toNumber(a) / toNumber(b));
            break;
          }
          case 0xA4: {
            Value b = pop();
            Value& a = top();
            a = Value::number(std::fmod(toNumber(a), toNumber(b)));
            break;
          }
          case 0xA5: {
            Value b = pop();
            Value& a = top();
            a = Value::integer(std::int32_t(std::uint32_t(toInt(a)) << (toUint(b) & 31)));
            break;
          }
          case 0xA6: {
            Value b = pop();
            Value& a = top();
            a = Value::integer(toInt(a) >> (toUint(b) & 31));
            break;
          }
          case 0xA7: {
            Value b = pop();
            Value& a = top();
            a = Value::number(double(toUint(a) >> (toUint(b) & 31)));
            break;
          }
          case 0xA8: {
            Value b = pop();
            Value& a = top();
            a = Value::integer(toInt(a) & toInt(b));
            break;
          }
          case 0xA9: {
            Value b = pop();
            Value& a = top();
            a = Value::integer(toInt(a) | toInt(b));
            break;
          }
          case 0xAA: {
            if (st.size() >= 2 && st.back().t == Value::T::Int && st[st.size() - 2].t == Value::T::Int) {
              st[st.size() - 2].i ^= st.back().i;
              st.pop_back();
              break;
            }
            Value b = pop();
            Value& a = top();
            a = Value::integer(toInt(a) ^ toInt(b));
            break;
          }
          case 0xAB: {
            Value b = pop();
            Value& a = top();
            a = Value::boolean(equals(a, b));
            break;
          }
          case 0xAC: {
            Value b = pop();
            Value& a = top();
            a = Value::boolean(strictEquals(a, b));
            break;
          }
          case 0xAD: {
            Value b = pop();
            Value& a = top();
            a = Value::boolean(lessThan(a, b) == 1);
            break;
          }
          case 0xAE: {
            Value b = pop();
            Value& a = top();
            a = Value::boolean(lessThan(b, a) == 0);
            break;
          }
          case 0xAF: {
            Value b = pop();
            Value& a = top();
            a = Value::boolean(lessThan(b, a) == 1);
            break;
          }
          case 0xB0: {
            Value b = pop();
            Value& a = top();
            a = Value::boolean(lessThan(a, b) == 0);
            break;
          }
          case 0xC5: {
            if (st.size() >= 2 && st.back().t == Value::T::Int && st[st.size() - 2].t == Value::T::Int) {
              Value& a = st[st.size() - 2];
              a.i = std::int32_t(std::uint32_t(a.i) + std::uint32_t(st.back().i));
              st.pop_back();
              break;
            }
            Value b = pop();
            Value& a = top();
            a = Value::integer(std::int32_t(std::uint32_t(toInt(a)) + std::uint32_t(toInt(b))));
            break;
          }
          case 0xC6: {
            Value b = pop();
            Value& a = top();
            a = Value::integer(std::int32_t(std::uint32_t(toInt(a)) - std::uint32_t(toInt(b))));
            break;
          }
          case 0xC7: {
            if (st.size() >= 2 && st.back().t == Value::T::Int && st[st.size() - 2].t == Value::T::Int) {
              Value& a = st[st.size() - 2];
              a.i = std::int32_t(std::uint32_t(a.i) * std::uint32_t(st.back().i));
              st.pop_back();
              break;
            }
            Value b = pop();
            Value& a = top();
            a = Value::integer(std::int32_t(std::uint32_t(toInt(a)) * std::uint32_t(toInt(b))));
            break;
          }
          case 0xD0:
          case 0xD1:
          case 0xD2:
          case 0xD3: {
            const std::size_t r = std::size_t(in.op - 0xD0);
            if (r >= loc.size()) verifyFault(*this, "a local register is out of range");
            if (st.size() >= stackCap) verifyFault(*this, "the operand stack overflows");
            const Value& l = loc[r];
            if (l.t == Value::T::Int) {
              st.emplace_back();
              st.back().t = Value::T::Int;
              st.back().i = l.i;
            } else {
              st.push_back(l);
            }
            break;
          }
          case 0xD4:
          case 0xD5:
          case 0xD6:
          case 0xD7: {
            const std::size_t r = std::size_t(in.op - 0xD4);
            if (r >= loc.size()) verifyFault(*this, "a local register is out of range");
            if (st.empty()) verifyFault(*this, "the operand stack underflows");
            Value& l = loc[r];
            if (st.back().t == Value::T::Int && l.t == Value::T::Int)
              l.i = st.back().i;
            else
              l = std::move(st.back());
            st.pop_back();
            break;
          }
          default:
            verifyFault(*this, "an instruction is not supported");
        }
      }
      return Value();
    } catch (Thrown& t) {
      const std::size_t at = pc == 0 ? 0 : pc - 1;
      bool handled = false;
      for (const AbcException& e : body.exceptions) {
        if (at < e.from || at >= e.to) continue;
        if (e.type) {
          Class* c = cachedClass(u, e.type);
          if (c && !isType(t.value, c)) continue;
        }
        st.clear();
        scope.clear();
        withScope.clear();
        st.push_back(std::move(t.value));
        pc = e.target;
        handled = true;
        break;
      }
      if (!handled) {
        if (faultWhere.isEmpty()) {
          const Instr& bad = code[at];
          faultWhere = (m.name.isEmpty() ? QStringLiteral("a function") : m.name) + QStringLiteral(", ") +
                       QString::fromLatin1(opcodeName(bad.op));
          const bool named = (bad.op >= 0x59 && bad.op <= 0x6A) || bad.op == 0x46 || bad.op == 0x4F ||
                             bad.op == 0x4A || bad.op == 0x04 || bad.op == 0x05 || bad.op == 0x80;
          if (named && bad.a > 0 && std::size_t(bad.a) < u.file.multinames.size())
            faultWhere += u' ' + u.strings[u.file.multinames[std::size_t(bad.a)].name];
        }
        throw;
      }
      faultWhere.clear();
    }
  }
}

}  // namespace movie::avm2
