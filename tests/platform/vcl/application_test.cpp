/*
 * Checks how an exception that escapes a handler becomes a message box: its text, title and icon,
 * and where execution continues. Guard runs the handler and turns what it throws into a box, which
 * Recorder stores in place of showing it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

// handler is declared after boxes and so is destroyed first, while the vector it writes to still
// exists. It captures this, so a Recorder must stay where it was built.
struct Recorder {
  std::vector<MessageBoxRequest> boxes;
  ScopedMessageBoxHandler handler{[this](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return idOK;
  }};
};

}  // namespace

TEST(ExceptionText, FullStopRule) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {"", ""},
      {"Cannot open file /tmp/a.vlp", "Cannot open file /tmp/a.vlp."},
      {"Ends with a stop.", "Ends with a stop."},
      {"List index out of bounds (3)", "List index out of bounds (3)"},  // ')' sorts before '.'
      {"Dash-", "Dash-"},                                                // '-' before '.'
      {"Comma,", "Comma,"},
      {"Bang!", "Bang!"},
      {"trailing blank ", "trailing blank "},
      {"slash/", "slash/."},  // '/' sorts after '.'
      {"digit 7", "digit 7."},
      {"Нет файла", "Нет файла."},  // UTF-8 bytes sort after '.'
  };
  // The last byte alone decides: '7' (0x37) is above '.' (0x2E) and gets a stop, ')' (0x29) is
  // below and does not.
  for (const auto& c : cases) EXPECT_EQ(TApplication::ExceptionText(c.message), c.shown) << c.message;
}

TEST(HandleException, ShowsStopBoxTitledWithTheApplicationTitle) {
  Recorder rec;
  Guard([] { throw EFOpenError("/tmp/плейлист.vlp"); });
  Guard([] { throw std::runtime_error("plain"); });
  Guard([] { throw 42; });  // not an exception class: empty message
  ASSERT_EQ(rec.boxes.size(), 3u);
  EXPECT_EQ(rec.boxes[0].title, "Vellory's Flash Player");
  EXPECT_EQ(rec.boxes[0].text, "Cannot open file /tmp/плейлист.vlp.");
  EXPECT_EQ(rec.boxes[0].icon, MsgIcon::Stop);
  EXPECT_EQ(rec.boxes[0].buttons, MsgButtons::OK);
  EXPECT_EQ(rec.boxes[1].text, "plain.");
  EXPECT_EQ(rec.boxes[2].text, "");
}

TEST(HandleException, GuardSkipsTheRestOfTheHandlerOnly) {
  Recorder rec;
  std::vector<int> steps;
  const bool ok = Guard([&] {
    steps.push_back(1);
    // steps already holds 1, so this throws each time and 2 is never recorded.
    if (!steps.empty()) throw EStringListError(-1);
    steps.push_back(2);
  });
  steps.push_back(3);
  EXPECT_FALSE(ok);
  EXPECT_EQ(steps, (std::vector<int>{1, 3}));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, "List index out of bounds (-1)");
}
