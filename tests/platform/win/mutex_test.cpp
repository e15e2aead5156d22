#include "temp_dir.h"
#include "win/mutex.h"
#include "win/runtime_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace win;

namespace {

// Each test meets other "instances" in a runtime folder of its own.
class MutexTest : public testing::Test {
 protected:
  TempDir runtime;
  ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
  void SetUp() override { ::chmod(runtime.Path().c_str(), 0700); }
};

}  // namespace

TEST_F(MutexTest, FirstCreatorOwnsLaterOnesSeeItExist) {
  MutexHandle first = CreateMutexA(nullptr, TRUE, "OneOnly");
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(first.Owned());

  MutexHandle second = CreateMutexA(nullptr, TRUE, "OneOnly");
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(second.Owned());

  EXPECT_EQ((CreateMutexA(nullptr, TRUE, "Other"), GetLastError()), ERROR_SUCCESS);

  // The mutex lives while any handle does: a third start after the first ended still sees it.
  first.Close();
  MutexHandle third = CreateMutexA(nullptr, TRUE, "OneOnly");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  second.Close();
  third.Close();
  EXPECT_EQ((CreateMutexA(nullptr, TRUE, "OneOnly"), GetLastError()), ERROR_SUCCESS);
}

TEST_F(MutexTest, AProcessThatDiesDropsItsHandle) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MutexHandle h = CreateMutexA(nullptr, TRUE, "OneOnly");
    const char c = h ? '1' : '0';
    if (::write(ready[1], &c, 1) != 1) ::_exit(2);
    ::pause();  // killed below, like a crash
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  {
    MutexHandle h = CreateMutexA(nullptr, TRUE, "OneOnly");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  MutexHandle after = CreateMutexA(nullptr, TRUE, "OneOnly");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(after.Owned());
}

TEST_F(MutexTest, SimultaneousStartsMakeExactlyOneOwner) {
  constexpr int kStarts = 8;
  int go[2], results[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kStarts; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      char c;
      if (::read(go[0], &c, 1) != 0) ::_exit(2);  // all start when the pipe closes
      MutexHandle h = CreateMutexA(nullptr, TRUE, "OneOnly");
      const char r = !h ? 'x' : GetLastError() == ERROR_SUCCESS ? 'o' : 'e';
      if (::write(results[1], &r, 1) != 1) ::_exit(2);
      ::sleep(2);  // hold the handle while the others start
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(go[0]);
  ::close(go[1]);
  std::string seen;
  for (int i = 0; i < kStarts; ++i) {
    char r = 0;
    ASSERT_EQ(::read(results[0], &r, 1), 1);
    seen += r;
  }
  for (pid_t c : children) {
    ::kill(c, SIGKILL);
    ::waitpid(c, nullptr, 0);
  }
  ::close(results[0]);
  ::close(results[1]);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 'o'), 1) << seen;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 'e'), kStarts - 1) << seen;
}

TEST(RuntimeFolder, UnsafeFoldersAreRefusedForAPrivateOneInTheUsersCache) {
  TempDir tmp, cache;
  ScopedEnv noXdg("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmpdir("TMPDIR", tmp.Path().c_str());
  ScopedEnv cacheHome("XDG_CACHE_HOME", cache.Path().c_str());
  const std::string folder = tmp / ("vellorys-flash-player-" + std::to_string(::geteuid()));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string fallback = cache / ("vellorys-flash-player/run-" + std::string(host) + "/");

  // Created private when missing.
  EXPECT_EQ(RuntimeFolder(), folder + "/");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Opened up to others: refused; the private folder in the user's cache takes its place,
  // so the mutex (and the hand-over) still work.
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(RuntimeFolder(), fallback);
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(CreateMutexA(nullptr, TRUE, "OneOnly"));
  ::chmod(folder.c_str(), 0700);

  // Owned by someone else, as another user who made it first would have it (only root can
  // set this up here): refused.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(RuntimeFolder(), fallback);
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  }

  // A symlink planted in its place: refused.
  ::rmdir(folder.c_str());
  TempDir elsewhere;
  ::chmod(elsewhere.Path().c_str(), 0700);
  ASSERT_EQ(::symlink(elsewhere.Path().c_str(), folder.c_str()), 0);
  EXPECT_EQ(RuntimeFolder(), fallback);

  // A cache folder open to others is no refuge either.
  ::chmod((cache / "vellorys-flash-player").c_str(), 0755);
  EXPECT_EQ(RuntimeFolder(), "");
  ::chmod((cache / "vellorys-flash-player").c_str(), 0700);

  // An XDG_RUNTIME_DIR open to others is not used; the temp folder is.
  TempDir open;
  ::chmod(open.Path().c_str(), 0777);
  ScopedEnv xdg("XDG_RUNTIME_DIR", open.Path().c_str());
  ::unlink(folder.c_str());
  EXPECT_EQ(RuntimeFolder(), folder + "/");
}
