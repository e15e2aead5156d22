/*
 * Tests a string list's text format, its index errors and how it loads and saves files on a real
 * file system. Saving is checked from outside: by reading the bytes back, looking at mode, owner
 * and link type, and counting directory entries to find leftover temporaries. Failures are
 * provoked with missing folders, permission bits and a file size limit, and each must leave the
 * old content in place. Some steps differ for root, which can change a file's owner.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vcl/exceptions.h"
#include "vcl/strings.h"

using namespace vcl;
using Lines = std::vector<std::string>;

namespace {

// Binary mode keeps CR and LF as they are. A file that can't be opened gives an empty string, so a
// comparison fails instead of throwing.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes on return, so the bytes are in the file before the next call looks at it.
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct TempDir {
  QTemporaryDir dir;
  std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
  QStringList Entries() const {
    // Hidden entries are included because the temporaries' names begin with a dot; without that
    // filter a leftover would go unnoticed.
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
};

// Takes the length explicitly, since building a string from a plain literal stops at the first
// NUL.
std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

}  // namespace

TEST(StringList, ReadingSplitsLinesByTheRules) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // A line end closes a line and doesn't open another: "a\r\n\r\n" is "a" and one empty line, not
  // two. In "a\r\r\nb" the first CR stands alone and ends "a", then CR LF ends an empty line.
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},             // LF CR is two line ends
      {S("a\r\nb\0c\r\nd", 10), {"a", "b"}},  // a NUL ends the text
      {S("\0a", 2), {}},
      {"  blank kept \t\r\n", {"  blank kept \t"}},
      {"\xff\xfe\x80\xc3", {"\xff\xfe\x80\xc3"}},  // bytes kept, no conversion
  };
  for (const auto& c : cases) {
    TStringList l;
    // An entry is there beforehand to prove that SetText replaces the list and doesn't append to
    // it.
    l.Add("old");
    l.SetText(c.text);
    EXPECT_EQ(l.Items(), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(StringList, WritingEndsEveryLineWithCrLf) {
  struct Case {
    Lines lines;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{"a", "", "c"}, "a\r\n\r\nc\r\n"},
      {{""}, "\r\n"},
      {{"/home/юзер/мультик.swf"}, "/home/юзер/мультик.swf\r\n"},
      {{"\xff\xfe\x80"}, "\xff\xfe\x80\r\n"},  // 8-bit bytes written as they are
  };
  TempDir tmp;
  const std::string path = tmp.Path("плейлист.vlp");
  for (const auto& c : cases) {
    TStringList l(c.lines);
    EXPECT_EQ(l.Text(), c.text);
    l.SaveToFile(path);
    EXPECT_EQ(Slurp(path), c.text);
    // The round trip tells an empty list from a list with one empty line: the first is an empty
    // file, the second a lone CR LF.
    TStringList back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Items(), c.lines);
  }
}

TEST(StringList, IndexErrorsNameTheIndex) {
  TStringList l({"a", "b"});
  struct Case {
    std::function<void()> act;
    const char* message;
  };
  const Case cases[] = {
      {[&] { l.Get(-1); }, "List index out of bounds (-1)"},
      {[&] { l.Get(2); }, "List index out of bounds (2)"},
      {[&] { l.Delete(7); }, "List index out of bounds (7)"},
      {[&] { l.Put(2, "x"); }, "List index out of bounds (2)"},
      {[&] { l.Insert(3, "x"); }, "List index out of bounds (3)"},
  };
  for (const auto& c : cases) {
    try {
      c.act();
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // All the cases act on the same list, so this shows that none of the refused calls changed it.
  EXPECT_EQ(l.Items(), (Lines{"a", "b"}));
}

TEST(StringList, LoadFailuresLeaveTheListAlone) {
  TempDir tmp;
  TStringList l({"keep"});
  const std::string missing = tmp.Path("нет.vlp");
  try {
    l.LoadFromFile(missing);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + missing);
  }
  // A folder needs its own check: on POSIX systems opening one for reading can succeed, and only
  // the read fails.
  EXPECT_THROW(l.LoadFromFile(tmp.dir.path().toStdString()), EFOpenError);  // a folder
  EXPECT_EQ(l.Items(), (Lines{"keep"}));
}

TEST(StringList, SaveReplacesInOneStepAndKeepsMode) {
  TempDir tmp;
  const std::string path = tmp.Path("список.vlp");
  // Longer than the new content, so a tail left from overwriting in place would show.
  Spit(path, "old content that is longer than the new\r\n");
  ::chmod(path.c_str(), 0640);
  TStringList({"new"}).SaveToFile(path);
  EXPECT_EQ(Slurp(path), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions, including the set-id and sticky
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(tmp.Entries(), QStringList{QString::fromStdString("список.vlp")}) << "no temporary file left";

  // Through a symbolic link the file it names is replaced and the link stays.
  const std::string link = tmp.Path("link.vlp");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  TStringList({"via link"}).SaveToFile(link);
  EXPECT_EQ(Slurp(path), "via link\r\n");
  struct stat lst {};
  // lstat looks at the link itself, where stat would follow it to the file.
  ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
}

TEST(StringList, SaveFailuresNameThePathAndKeepTheOldFile) {
  TempDir tmp;
  const std::string readOnly = tmp.Path("только чтение.vlp");
  Spit(readOnly, "old\r\n");
  ::chmod(readOnly.c_str(), 0444);  // no write bit: refused even for root
  const std::string noFolder = tmp.Path("нет папки/list.vlp");
  // Three ways to fail: the target has no write bit, its folder doesn't exist, and the target is
  // itself a folder.
  for (const std::string& path : {readOnly, noFolder, tmp.dir.path().toStdString()}) {
    try {
      TStringList({"new"}).SaveToFile(path);
      ADD_FAILURE() << "saved " << path;
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + path);
    }
  }
  EXPECT_EQ(Slurp(readOnly), "old\r\n");
  EXPECT_EQ(tmp.Entries().size(), 1) << "no temporary file left";
}

TEST(StringList, SaveReplacingALinkNeverWritesThroughIt) {
  // A program's own file in a folder others can write: a link planted at its name (by
  // another user where the test runs as root) must not lead the write to the victim's file.
  TempDir tmp;
  const std::string victim = tmp.Path("victim.txt"), own = tmp.Path("vfp.ini");
  Spit(victim, "precious");
  ::chmod(victim.c_str(), 0600);
  ASSERT_EQ(::symlink(victim.c_str(), own.c_str()), 0);
  if (::geteuid() == 0) {
    // lchown changes the owner of the link, not of the file it points to.
    ASSERT_EQ(::lchown(own.c_str(), 65534, 65534), 0);
  }
  // Unlike the default used above, Replace puts a new file in the link's place and doesn't follow
  // it.
  TStringList({"2", "1"}).SaveToFile(own, LinkAtTarget::Replace);
  EXPECT_EQ(Slurp(victim), "precious");
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The new file belongs to the writer, not to the owner of the link it replaced.
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(Slurp(own), "2\r\n1\r\n");
  EXPECT_EQ(tmp.Entries().size(), 2) << "no temporary file left";
}

TEST(StringList, TemporariesOfAKilledWriteAreRemovedOthersStay) {
  TempDir tmp;
  const std::string target = tmp.Path("vfp.ini");
  // The pattern is a dot, the target's file name, a dot, eight characters without capitals, and
  // .tmp. The names below each miss one condition for removal.
  const std::string stale = tmp.Path(".vfp.ini.k1lled00.tmp");
  Spit(stale, "2\r\n");
  struct Kept {
    const char* what;
    std::string name;
  };
  const Kept kept[] = {
      {"another file's temporary", ".list.vlp.k1lled00.tmp"},
      {"not a name the write makes", ".vfp.ini.K1LLED00.tmp"},
      {"a suffix of the wrong length", ".vfp.ini.k1lled0.tmp"},
      {"a write in progress", ".vfp.ini.writing0.tmp"},
      {"another user's", ".vfp.ini.theirs00.tmp"},
  };
  for (const Kept& k : kept) Spit(tmp.Path(k.name), "x");
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    // Only root can give a file away. For other users the case can't be set up, so its file is
    // removed here and skipped in the check below.
    ASSERT_EQ(::chown(tmp.Path(".vfp.ini.theirs00.tmp").c_str(), 65534, 65534), 0);
  } else {
    ::unlink(tmp.Path(".vfp.ini.theirs00.tmp").c_str());
  }
  const int writing = ::open(tmp.Path(".vfp.ini.writing0.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writing, 0);
  // The lock marks the file as being written. It belongs to this open descriptor, so a second open
  // of the file meets it even within the same process, and it has to be held until the checks are
  // done.
  ASSERT_EQ(::flock(writing, LOCK_EX), 0);

  EXPECT_EQ(RemoveStaleReplacingTemps(target), 1);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(stale)));
  for (const Kept& k : kept) {
    if (!asRoot && k.name == ".vfp.ini.theirs00.tmp") continue;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tmp.Path(k.name)))) << k.what;
  }
  ::close(writing);
}

TEST(StringList, AFailedWriteKeepsThePlatformsMessageAndLogsTheFile) {
  // A file size limit fails the write as a full disk would, for any user.
  TempDir tmp;
  const std::string path = tmp.Path("vfp.ini");
  Spit(path, "old\r\n");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // Buffered text must go out before the descriptor is switched, or it would end up in the pipe
  // and be taken for the log.
  std::fflush(stderr);
  const int savedStderr = ::dup(STDERR_FILENO);
  ::dup2(pipeFds[1], STDERR_FILENO);
  // By default this signal ends the process; ignored, it lets the write fail with an error code.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // The line with its CR LF is 12 bytes, so it can't fit in 4. Only the soft limit is lowered,
  // which lets it be raised again afterwards. Pipes aren't subject to it, so the log message still
  // gets through.
  small.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string message;
  try {
    TStringList({"0123456789"}).SaveToFile(path, LinkAtTarget::Replace);
  } catch (const EWriteError& e) {
    message = e.Message();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit, the signal handler and stderr are put back before any check, so that a failing one
  // can report normally.
  std::signal(SIGXFSZ, oldHandler);
  std::fflush(stderr);
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  ::close(pipeFds[1]);
  char log[4096] = {};
  // Both write ends are closed by now, so if nothing was logged this returns 0 and doesn't block.
  // One byte is held back to keep the buffer terminated.
  const ssize_t n = ::read(pipeFds[0], log, sizeof log - 1);
  ::close(pipeFds[0]);

  EXPECT_EQ(message, "Stream write error");
  EXPECT_NE(std::string(log, n > 0 ? static_cast<size_t>(n) : 0).find(path), std::string::npos) << log;
  EXPECT_EQ(Slurp(path), "old\r\n");
  EXPECT_EQ(tmp.Entries().size(), 1) << "no temporary file left";
}
