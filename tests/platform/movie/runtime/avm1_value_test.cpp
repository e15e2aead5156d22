// The interpreter's value type and its cache of decoded Push records, below the script level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avm1/action_cache.h"
#include "avm1/value.h"

using movie::avm1::ActionCache;
using movie::avm1::Object;
using movie::avm1::PushItem;
using movie::avm1::Value;

TEST(Avm1Value, CopiesAndMovesKeepTypeAndContents) {
  auto obj = std::make_shared<Object>();
  const std::string longText(100, 'x');
  const Value cases[] = {Value(),   Value::null(),   Value(true), Value(2.5),
                         Value(""), Value(longText), Value(obj)};
  for (const Value& v : cases) {
    Value copy = v;
    EXPECT_EQ(copy.type(), v.type());
    EXPECT_EQ(copy.rawString(), v.rawString());
    EXPECT_EQ(copy.rawNumber(), v.rawNumber());
    EXPECT_EQ(copy.object(), v.object());
    Value moved = std::move(copy);
    EXPECT_EQ(moved.type(), v.type());
    EXPECT_EQ(moved.rawString(), v.rawString());
    // NOLINTNEXTLINE: a moved-from value holds no reference any more
    EXPECT_TRUE(copy.object() == nullptr && copy.rawString().empty());
    // Assigning across types replaces the slot.
    moved = Value(7);
    EXPECT_EQ(moved.rawNumber(), 7);
    EXPECT_EQ(moved.object(), nullptr);
  }
  EXPECT_EQ(obj.use_count(), 2);  // the table's and ours: no copy leaked a reference
  EXPECT_LE(sizeof(Value), 24u);
}

TEST(Avm1Value, AssigningAValueHeldByTheOldContents) {
  // The only holder of an object takes a value from inside it: the value is copied before
  // the object goes.
  Value v(std::make_shared<Object>());
  v.object()->elements.push_back(Value(std::string(64, 'y')));
  v = v.object()->elements[0];
  EXPECT_EQ(v.rawString(), std::string(64, 'y'));
  // Self-assignment (through a reference, as a swap or a copy loop would) keeps the value.
  Value w(std::make_shared<Object>());
  Value& same = w;
  w = same;
  EXPECT_TRUE(w.isObject());
}

TEST(Avm1ActionCache, DecodesRecordsAndNoticesChangedBytes) {
  ActionCache cache;
  std::vector<PushItem> scratch;
  // "ab", register 3, constant 1, integer 5 cut short.
  std::vector<std::uint8_t> bytes = {0, 'a', 'b', 0, 4, 3, 8, 1, 7, 5, 0};
  auto items = cache.push(bytes, scratch);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].value.rawString(), "ab");
  EXPECT_EQ(items[1].kind, PushItem::Kind::Register);
  EXPECT_EQ(items[1].index, 3);
  EXPECT_EQ(items[2].kind, PushItem::Kind::Constant);
  EXPECT_TRUE(items[3].value.isNumber());  // what was cut short reads as zero
  EXPECT_EQ(items[3].value.rawNumber(), 0);
  // Other bytes at the same address (movie data freed and replaced) decode afresh.
  bytes = {0, 'c', 'd', 0, 5, 1, 200};  // an unknown type ends the record
  items = cache.push(bytes, scratch);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].value.rawString(), "cd");
  EXPECT_TRUE(items[1].value.type() == Value::Type::Bool);
  // A pool at that address is its own record.
  bytes = {1, 0, 'p', 0};
  auto pool = cache.pool(bytes);
  ASSERT_EQ(pool->size(), 1u);
  EXPECT_EQ((*pool)[0].rawString(), "p");
}

TEST(Avm1ActionCache, DecodesAListOnceAndNoticesChangedBytes) {
  ActionCache cache;
  // Push 5; If -7; Add2; a Jump cut short; End.
  std::vector<std::uint8_t> code = {0x96, 0x05, 0x00, 7,    5,    0,    0,    0,    0x9D, 0x02,
                                    0x00, 0xF9, 0xFF, 0x47, 0x99, 0x01, 0x00, 0x01, 0x00};
  auto p = cache.program(code, 0, code.size());
  ASSERT_TRUE(p);
  ASSERT_EQ(p->insns.size(), 5u);
  EXPECT_EQ(p->insns[0].count, 1u);
  EXPECT_EQ(p->items[p->insns[0].first].value.rawNumber(), 5);
  EXPECT_TRUE(p->insns[1].hasOffset);
  EXPECT_EQ(p->insns[1].offset, -7);
  EXPECT_EQ(p->insns[1].next, 13u);
  EXPECT_FALSE(p->insns[3].hasOffset);  // one byte of offset: left to the handler
  EXPECT_EQ(p->at[13], 3u);
  EXPECT_EQ(p->at[1], 0u);                            // inside a record: no action starts there
  EXPECT_EQ(cache.program(code, 0, code.size()), p);  // the same bytes: the same decoding

  // A run of part of the list has its own; one with a header cut short stops before it.
  auto part = cache.program(code, 13, 14);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->insns.size(), 1u);
  const std::vector<std::uint8_t> cut = {0x47, 0x96, 0x01};
  EXPECT_EQ(cache.program(cut, 0, cut.size())->insns.size(), 1u);

  // Other bytes at the same address decode afresh.
  code[4] = 9;
  auto again = cache.program(code, 0, code.size());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->items[again->insns[0].first].value.rawNumber(), 9);
  EXPECT_EQ(p->items[p->insns[0].first].value.rawNumber(), 5);  // a run still holding the old one keeps it

  // Empty and very long lists are read from their bytes.
  EXPECT_FALSE(cache.program(code, 3, 3));
  const std::vector<std::uint8_t> huge(ActionCache::kMaxProgramBytes + 1, 0x47);
  EXPECT_FALSE(cache.program(huge, 0, huge.size()));
}

TEST(Avm1Object, RememberedKeysFollowRemovalAndClearing) {
  Object o;
  for (const char* k : {"a", "b", "c"}) o.set(k, k, Value(std::string(k) + "!"));
  ASSERT_NE(o.findOwn("b"), nullptr);
  ASSERT_NE(o.findOwn("c"), nullptr);  // both remembered now
  // Removing a slot before them moves theirs down; a key string held by a caller stays valid.
  const std::string b = "b";
  EXPECT_TRUE(o.remove("a"));
  EXPECT_EQ(o.findOwn("a"), nullptr);
  EXPECT_EQ(o.findOwn(b)->rawString(), "b!");
  EXPECT_EQ(o.findOwn("c")->rawString(), "c!");
  EXPECT_TRUE(o.remove("c"));
  EXPECT_EQ(o.findOwn("c"), nullptr);
  o.set("c", "c", Value(3));
  EXPECT_EQ(o.findSlot("c")->value.rawNumber(), 3);
  o.clear();
  EXPECT_EQ(o.findOwn(b), nullptr);
  // A watched object is marked, so stores ask it first.
  EXPECT_FALSE(o.watched);
  o.set("__watch__", "__watch__", Value());
  EXPECT_TRUE(o.watched);
}
