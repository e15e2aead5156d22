// A pipe, a device or a folder where a movie, projector or list file is expected: each
// opening refuses it at once instead of blocking the window for good or reading forever.
#include "guard.h"

#include "flash/movie_source.h"
#include "loading/ExtractProjectorMovie.h"
#include "vcl/exceptions.h"
#include "vcl/strings.h"
#include "win/files.h"
#include "win/program_folder.h"

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Special {
  const char* what;
  std::string path;
};

class SpecialFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vfp-special-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(::mkfifo((dir_ + "/movie.exe").c_str(), 0600), 0);
    ::mkdir((dir_ + "/folder.exe").c_str(), 0700);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<Special> Cases() const {
    // A pipe nobody writes to blocks a plain open for reading; /dev/zero never ends; a
    // terminal waits for a person.
    std::vector<Special> cases = {
        {"pipe", dir_ + "/movie.exe"}, {"endless device", "/dev/zero"}, {"folder", dir_ + "/folder.exe"}};
    if (::access("/dev/tty", R_OK) == 0) cases.push_back({"terminal", "/dev/tty"});
    return cases;
  }

  // Runs `body` in a guarded child: it must finish, quickly and with exit code 0.
  static void ExpectPrompt(const std::function<int()>& body) {
    hostile::Limits limits;
    limits.time = std::chrono::milliseconds(5000);
    const hostile::GuardResult r = hostile::runGuarded(body, limits);
    EXPECT_EQ(r.outcome, hostile::Outcome::Finished) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
  }

  std::string dir_;
};

}  // namespace

TEST_F(SpecialFiles, AreRefusedWhereverAPathIsOpened) {
  for (const Special& s : Cases()) {
    SCOPED_TRACE(s.what);
    // The control's movie path: nothing loaded.
    ExpectPrompt([&] { return flash::readMovieFile(QString::fromStdString(s.path)).empty() ? 0 : 1; });
    // The file services: not opened, for reading alone either.
    ExpectPrompt([&] {
      const win::FileHandle f = win::CreateFileA(s.path, win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                                 win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
      return !f && win::GetLastError() == win::ERROR_ACCESS_DENIED ? 0 : 1;
    });
    // A playlist or settings file: "Cannot open file".
    ExpectPrompt([&] {
      vcl::TStringList lines({"kept"});
      try {
        lines.LoadFromFile(s.path);
      } catch (const vcl::EFOpenError&) {
        return lines.Count() == 1 ? 0 : 2;
      }
      return 1;
    });
    // A projector: an empty temporary movie.
    ExpectPrompt([&] {
      win::SetProgramFolderForTesting(dir_);
      ExtractProjectorMovie(s.path);
      std::error_code error;
      return std::filesystem::file_size(TempMoviePath(s.path), error) == 0 && !error ? 0 : 1;
    });
  }
}

TEST_F(SpecialFiles, APathWithANulByteIsNotCutShort) {
  // "movie.swf\0junk" must not open "movie.swf".
  const std::string real = dir_ + "/movie.swf";
  {
    std::FILE* f = std::fopen(real.c_str(), "wb");
    std::fputs("FWS", f);
    std::fclose(f);
  }
  const std::string cut = real + std::string(1, '\0') + "junk";
  EXPECT_TRUE(
      flash::readMovieFile(QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size()))).empty());
  EXPECT_FALSE(win::CreateFileA(cut, win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING,
                                win::FILE_ATTRIBUTE_NORMAL, nullptr));
}
