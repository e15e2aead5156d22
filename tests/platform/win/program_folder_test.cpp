/*
 * Checks where the program looks for its own files: beside the executable while that folder is
 * writable, otherwise in a private folder under the user's data directory. The tests steer the
 * choice with an overridden program folder, its permission bits and the environment.
 */
#include "temp_dir.h"
#include "win/program_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace win;

TEST(ProgramFolder, IsTheExecutablesFolderWithTrailingSlash) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder, std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST(ProgramFilePath, BesideAWritableProgramElseInTheUserDataFolder) {
  TempDir program, data;
  // The share folder does not exist yet, so the redirected lookup has to create the whole path;
  // the stat below proves it did.
  ScopedEnv xdg("XDG_DATA_HOME", (data / "share").c_str());
  SetProgramFolderForTesting(program.Path());

  EXPECT_EQ(ProgramFilePath("vfp.ini"), program / "vfp.ini");

  // A folder without write bits is closed, for root too.
  ::chmod(program.Path().c_str(), 0555);
  const std::string redirected = data / "share/vellorys-flash-player/vfp.ini";
  EXPECT_EQ(ProgramFilePath("vfp.ini"), redirected);
  struct stat st {};
  ASSERT_EQ(::stat((data / "share/vellorys-flash-player").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Without XDG_DATA_HOME the default under HOME is used.
  {
    // Nested scope: XDG_DATA_HOME gets its value back at the closing brace.
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", data.Path().c_str());
    EXPECT_EQ(ProgramFilePath("tmpa.exe.swf"), data / ".local/share/vellorys-flash-player/tmpa.exe.swf");
  }
  ::chmod(program.Path().c_str(), 0755);
  SetProgramFolderForTesting("");
}
