// Int arithmetic and int branches as the interpreter's fast paths run them: each case is
// written in every instruction shape that takes another path (a group over two locals, a
// constant operand, an instruction alone, a result stored straight into a local), and each
// must give what the language's number rules give.
#include <gtest/gtest.h>

#include "haxe_harness.h"
#include "swfgen/swfgen.h"

namespace {

using swfgen::Abc;
using swfgen::Code;

enum class Shape { LocalPair, LocalConstant, TopConstant, TopLocal, Alone, Stored };
constexpr Shape kShapes[] = {Shape::LocalPair, Shape::TopConstant, Shape::LocalConstant,
                             Shape::TopLocal,  Shape::Alone,       Shape::Stored};

struct ArithCase {
  std::uint8_t op;
  double a;  // pushed as a double: an int when it is one
  std::int32_t b;
  const char* expected;
};

std::vector<unsigned char> movieOf(Abc& abc, const Code& c) {
  abc.script(abc.method(c, 0, 4, 8, 2));
  swfgen::Movie m(10);
  m.fileAttributes(0x08);
  m.tag(82, swfgen::doAbcBody(abc.bytes(), "ints"));
  m.showFrame();
  return m.bytes();
}

// trace(a OP b), with a in local 1 and b in local 2; `dup, pop` and `swap, swap` keep the
// instructions around them out of one group.
std::vector<unsigned char> arithMovie(const ArithCase& k, Shape shape) {
  Abc abc;
  const auto trace = abc.publicName("trace");
  const auto b = abc.integer(k.b);
  Code c;
  c.op(0xD0).op(0x30);
  c.op(0x2F, abc.number(k.a)).op(0xD5).op(0x2D, b).op(0xD6);
  c.op(0x5D, trace);
  switch (shape) {
    case Shape::LocalPair:
      c.op(0xD1).op(0xD2).op(k.op);
      break;
    case Shape::LocalConstant:
      c.op(0xD1).op(0x2D, b).op(k.op);
      break;
    case Shape::TopConstant:
      c.op(0xD1).op(0x2A).op(0x29).op(0x2D, b).op(k.op);
      break;
    case Shape::TopLocal:
      c.op(0xD1).op(0x2A).op(0x29).op(0xD2).op(k.op);
      break;
    case Shape::Alone:
      c.op(0xD1).op(0xD2).op(0x2B).op(0x2B).op(k.op);
      break;
    case Shape::Stored:
      c.op(0xD1).op(0x2A).op(0x29).op(0xD2).op(k.op).op(0xD7).op(0xD3);
      break;
  }
  c.op(0x4F, trace, 1).returnVoid();
  return movieOf(abc, c);
}

TEST(IntPaths, ArithmeticFollowsTheNumberRulesInEveryShape) {
  const ArithCase cases[] = {
      {0xC5, 2147483647, 1, "-2147483648"},  // add_i wraps
      {0xA0, 2147483647, 1, "2147483648"},   // add leaves int
      {0xA1, -2147483648.0, 1, "-2147483649"},
      {0xC6, -2147483648.0, 1, "2147483647"},
      {0xA2, 65536, 65536, "4294967296"},
      {0xC7, 65536, 65536, "0"},
      {0xA2, -3, 7, "-21"},
      {0xA5, 1, 33, "2"},  // shift counts are taken mod 32
      {0xA6, -8, 1, "-4"},
      {0xA8, 12, 10, "8"},
      {0xA9, 12, 10, "14"},
      {0xAA, 12, 10, "6"},
      {0xA0, 0.5, 2, "2.5"},  // not an int: the full rules
      {0xC7, 2.5, 3, "6"},
      {0xAA, -1.5, 0, "-1"},
  };
  for (const auto& k : cases)
    for (Shape shape : kShapes) {
      const auto r = avm2test::play(arithMovie(k, shape), 1);
      EXPECT_EQ(r.traces, std::vector<std::string>{k.expected})
          << "op 0x" << std::hex << int(k.op) << std::dec << " of " << k.a << ", " << k.b << " in shape "
          << int(shape);
    }
}

// 1 / (0 * -5) is -Infinity: the product is -0, which no int holds.
TEST(IntPaths, ProductOfZeroAndANegativeIsNegativeZero) {
  for (Shape shape : {Shape::LocalPair, Shape::LocalConstant}) {
    Abc abc;
    const auto trace = abc.publicName("trace");
    Code c;
    c.op(0xD0).op(0x30).op(0x24).u8(0).op(0xD5).op(0x24).u8(0xFB).op(0xD6);  // 0, -5
    c.op(0x5D, trace).op(0x24).u8(1);
    if (shape == Shape::LocalPair)
      c.op(0xD1).op(0xD2).op(0xA2);
    else
      c.op(0xD1).op(0x24).u8(0xFB).op(0xA2);
    c.op(0xA3).op(0x4F, trace, 1).returnVoid();
    EXPECT_EQ(avm2test::play(movieOf(abc, c), 1).traces, std::vector<std::string>{"-Infinity"});
  }
}

TEST(IntPaths, BranchesCompareIntsInEveryShape) {
  struct Case {
    std::uint8_t op;
    double a;
    std::int32_t b;
    bool taken;
  } cases[] = {
      {0x15, 1, 2, true},    {0x15, 2, 2, false},  {0x16, 2, 2, true},    {0x17, -1, -2, true},
      {0x18, -3, -2, false}, {0x0C, 1, 2, false},  {0x0D, 3, 3, false},   {0x0E, 3, 4, true},
      {0x0F, 5, 4, false},   {0x13, 7, 7, true},   {0x14, 7, 7, false},   {0x19, -1, -1, true},
      {0x1A, 0, 1, true},    {0x15, 1.5, 2, true}, {0x0F, 2.5, 2, false}, {0x13, 2.5, 2, false},
  };
  for (const auto& k : cases)
    for (int shape = 0; shape < 3; ++shape) {
      Abc abc;
      const auto trace = abc.publicName("trace");
      Code c;
      c.op(0xD0).op(0x30);
      c.op(0x2F, abc.number(k.a)).op(0xD5).op(0x2D, abc.integer(k.b)).op(0xD6);
      c.op(0x5D, trace);
      if (shape == 0)
        c.op(0xD1).op(0xD2);
      else if (shape == 1)
        c.op(0xD1).op(0x2D, abc.integer(k.b));
      else
        c.op(0xD1).op(0xD2).op(0x2B).op(0x2B);
      // if (a CMP b) push "yes" else push "no"; the branch is 4 bytes, the pushes 2.
      const std::size_t at = c.size();
      c.branch(k.op, at + 4 + 2 + 4);
      c.op(0x2C, abc.string("no")).branch(0x10, at + 4 + 2 + 4 + 2);
      c.op(0x2C, abc.string("yes"));
      c.op(0x4F, trace, 1).returnVoid();
      const auto r = avm2test::play(movieOf(abc, c), 1);
      EXPECT_EQ(r.traces, std::vector<std::string>{k.taken ? "yes" : "no"})
          << "op 0x" << std::hex << int(k.op) << std::dec << " of " << k.a << ", " << k.b << " in shape "
          << shape;
    }
}

// below OP2 (local OP1 k), run as one group when OP1 gives an int: `s + i * 3`.
TEST(IntPaths, AnIntResultTakenByTheValueBelow) {
  struct Case {
    double below;
    std::int32_t local, k;
    std::uint8_t op1, op2;
    const char* expected;
  } cases[] = {
      {2147483647, 1, 1, 0xC7, 0xA0, "2147483648"},
      {5, 3, 4, 0xAA, 0xC6, "-2"},
      {2.5, 3, 4, 0xC7, 0xA0, "14.5"},  // not an int below: the full rules
      {-7, 65536, 65536, 0xC7, 0xA2, "0"},
  };
  for (const auto& k : cases) {
    Abc abc;
    const auto trace = abc.publicName("trace");
    Code c;
    c.op(0xD0).op(0x30).op(0x2F, abc.number(k.below)).op(0xD5).op(0x2D, abc.integer(k.local)).op(0xD6);
    c.op(0x5D, trace).op(0xD1).op(0xD2).op(0x2D, abc.integer(k.k)).op(k.op1).op(k.op2);
    c.op(0x4F, trace, 1).returnVoid();
    EXPECT_EQ(avm2test::play(movieOf(abc, c), 1).traces, std::vector<std::string>{k.expected}) << k.expected;
  }
}

// A local that holds an object takes an int result in its place; a loop over ints that runs
// past the budget is still stopped.
TEST(IntPaths, StoresOverObjectsAndTheBudgetStillHold) {
  Abc abc;
  const auto trace = abc.publicName("trace");
  Code c;
  c.op(0xD0).op(0x30).op(0x55, 0).op(0xD7);   // local 3 = {}
  c.op(0x24).u8(40).op(0xD5).op(0x24).u8(2);  // local 1 = 40; push 2
  c.op(0xD1).op(0xC5).op(0x73).op(0xD7);      // local 3 = 2 + local 1, as int
  c.op(0x5D, trace).op(0xD3).op(0x4F, trace, 1);
  const std::size_t loop = c.size();  // for (;;) local 1 += 1
  c.op(0xC2, 1).branch(0x10, loop);
  const auto r = avm2test::play(movieOf(abc, c), 1, 100000);
  EXPECT_EQ(r.traces, std::vector<std::string>{"42"});
  bool stopped = false;
  for (const auto& w : r.warnings) stopped = stopped || w.find("ran too long") != std::string::npos;
  EXPECT_TRUE(stopped);
}

}  // namespace
