// Text fields take their variable, text and limits from the DefineEditText fields that follow
// the font, however the font is named (by id, by class name, both or not at all).
#include "fixture.h"

#include "swfgen/as2_mini.h"

namespace {

TEST(TextFieldDefinition, FieldsAfterTheFontReadForEveryWayOfNamingIt) {
  struct Case {
    std::optional<std::uint16_t> fontId;
    std::optional<std::string> fontClass;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {1, std::nullopt}, {std::nullopt, "Serif"}, {1, "Serif"}};
  for (const Case& c : cases) {
    swfgen::Movie m(8);
    swfgen::EditText e;
    e.bounds = {0, 2000, 0, 400};
    e.fontId = c.fontId;
    e.fontClass = c.fontClass;
    e.maxLength = 5;
    e.variable = "v";
    e.text = "abc";
    m.place(1, m.defineEditText(e), swfgen::at(movie::Matrix{}, "t"));
    m.doAction(swfgen::as2mini::compile("r = t.text + ',' + t.variable + ',' + t.maxChars + ',' + v;"))
        .showFrame();
    auto p = rtest::playerFor(m);
    ASSERT_TRUE(p);
    p->start();
    EXPECT_EQ(p->variable("r"), "abc,v,5,abc")
        << "font id " << c.fontId.has_value() << ", class " << c.fontClass.has_value();
  }
}

}  // namespace
