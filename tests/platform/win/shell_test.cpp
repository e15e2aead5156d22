/*
 * Checks that ShellExecuteA hands a target to xdg-open as a single argument, and which error it
 * returns when nothing can be started. The fixture swaps the launcher for a recorder, so its tests
 * start no process; the plain tests keep the real launcher and control what it finds through PATH.
 */
#include "temp_dir.h"
#include "win/shell.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

struct Recorded {
  std::string program;
  std::vector<std::string> arguments;
  int calls = 0;
};

class ShellTest : public testing::Test {
 protected:
  Recorded seen;
  bool succeed = true;
  void SetUp() override {
    SetShellLauncherForTesting([this](const std::string& p, const std::vector<std::string>& a) {
      // The old count is read before the assignment replaces the whole record, so calls keeps
      // growing.
      seen = {p, a, seen.calls + 1};
      return succeed;
    });
  }
  // The launcher captures this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetShellLauncherForTesting({}); }
};

}  // namespace

TEST_F(ShellTest, TargetGoesToTheUrlHandlerAsOneArgument) {
  for (const char* target : {"https://vellory.example/flash-player", "mailto:support@vellory.example",
                             "http://x/a b;$(touch /tmp/p)`id`|&'\"", "/home/u/My Movies/a.swf"}) {
    // ShellExecute reports success as a value above 32; errors are 32 or less.
    EXPECT_GT(ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL), 32) << target;
    EXPECT_EQ(seen.program, "xdg-open");
    EXPECT_EQ(seen.arguments, std::vector<std::string>{target});
  }
}

TEST_F(ShellTest, RefusedTargetsAndVerbsStartNothing) {
  EXPECT_EQ(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
  // xdg-open would read a leading dash as an option, not as a target.
  EXPECT_EQ(ShellExecuteA(nullptr, "open", "--help", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_FNF);
  EXPECT_EQ(ShellExecuteA(nullptr, "print", "a.swf", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
  EXPECT_EQ(seen.calls, 0);
  succeed = false;
  EXPECT_EQ(ShellExecuteA(nullptr, nullptr, "https://x", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
  EXPECT_EQ(seen.calls, 1);
}

TEST(Shell, MissingUrlHandlerIsAnError) {
  TempDir empty;
  ScopedEnv path("PATH", empty.Path().c_str());
  EXPECT_EQ(ShellExecuteA(nullptr, "open", "https://x", nullptr, nullptr, SW_SHOWNORMAL), SE_ERR_NOASSOC);
}

TEST(Shell, RealLauncherGetsTheTargetAsOneArgumentWithoutAShell) {
  // A stand-in URL handler that records how many arguments it got and the first one.
  TempDir bin;
  const std::string record = bin / "record";
  // Writing to .part and renaming makes the record appear complete, so the wait below cannot read
  // half of it.
  WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + ".part' && mv '" +
                                  record + ".part' '" + record + "'\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", (bin.Path() + ":/usr/bin:/bin").c_str());
  const std::string target = "http://x/a b;$(touch " + bin / "pwned" + ")`touch " + bin / "pwned" + "`";
  ASSERT_GT(ShellExecuteA(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL), 32);
  // The handler may finish after the call returns; wait up to 500 * 10 ms = 5 s.
  for (int i = 0; i < 500 && ::access(record.c_str(), F_OK) != 0; ++i) ::usleep(10000);
  EXPECT_EQ(ReadFile(record), "1|" + target);
  // A shell expanding the target would have run touch and created this file.
  EXPECT_NE(::access((bin / "pwned").c_str(), F_OK), 0);
}
