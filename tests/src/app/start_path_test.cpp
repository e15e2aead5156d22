// The start path built from the command line's arguments.
#include <gtest/gtest.h>

#include "app/start_path.h"

namespace {

TEST(StartPath, ArgumentsAreJoinedWithSingleBlanks) {
  struct Row {
    std::vector<std::string> args;
    std::string path;
  };
  const std::vector<Row> rows = {
      {{}, ""},
      {{"/films/cartoon.swf"}, "/films/cartoon.swf"},
      // An unquoted path with a blank arrives as two arguments and is whole again.
      {{"/films/my", "cartoon.swf"}, "/films/my cartoon.swf"},
      // Two blanks between unquoted words became one argument break: one blank remains.
      {{"/films/a", "b.swf"}, "/films/a b.swf"},
      // Quoted, the blanks stay as typed.
      {{"/films/a  b.swf"}, "/films/a  b.swf"},
      {{"a", "b", "c"}, "a b c"},
      // Nothing is trimmed or tested.
      {{" lead", "trail "}, " lead trail "},
      {{"", "x"}, " x"},
      {{"relative/путь.swf"}, "relative/путь.swf"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(JoinStartPath(r.args), r.path);
  }
}

TEST(StartPath, ArgumentsAfterTheProgramName) {
  char prog[] = "vfp";
  char a[] = "/x y";
  char b[] = "";
  char* argv[] = {prog, a, b, nullptr};
  EXPECT_EQ(ArgumentsAfterProgramName(3, argv), (std::vector<std::string>{"/x y", ""}));
  EXPECT_TRUE(ArgumentsAfterProgramName(1, argv).empty());
}

}  // namespace
