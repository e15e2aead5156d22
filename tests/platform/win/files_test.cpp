#include "temp_dir.h"
#include "win/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace win;

namespace {

FileHandle Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;

}  // namespace

TEST(Files, DispositionsOnMissingAndExistingFiles) {
  TempDir dir;
  const std::string path = dir / "f.bin";
  struct Case {
    DWORD disposition;
    bool exists;
    bool ok;
    DWORD error;
    const char* content;
  };
  const Case cases[] = {
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    std::remove(path.c_str());
    if (c.exists) WriteFile(path, "old");
    {
      FileHandle f = Open(path, RW, 0, c.disposition);
      EXPECT_EQ(f.Valid(), c.ok);
      EXPECT_EQ(GetLastError(), c.error);
    }
    if (c.content)
      EXPECT_EQ(ReadFile(path), c.content);
    else
      EXPECT_NE(::access(path.c_str(), F_OK), 0);
  }
  EXPECT_FALSE(Open(dir / "no/such/f", RW, 0, CREATE_ALWAYS).Valid());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(Open(dir.Path(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING).Valid());
}

TEST(Files, SharingIsHonouredAcrossHandles) {
  TempDir dir;
  const std::string path = dir / "f.bin";
  WriteFile(path, "data");
  {
    FileHandle exclusive = Open(path, RW, 0, OPEN_EXISTING);
    ASSERT_TRUE(exclusive);
    for (DWORD share : {DWORD(0), FILE_SHARE_READ | FILE_SHARE_WRITE}) {
      EXPECT_FALSE(Open(path, GENERIC_READ, share, OPEN_EXISTING));
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // Replacing a file that another handle holds fails and leaves its content alone.
    EXPECT_FALSE(Open(path, RW, 0, CREATE_ALWAYS));
    EXPECT_EQ(ReadFile(path), "data");
    EXPECT_FALSE(DeleteFileA(path));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  {
    FileHandle a = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    FileHandle b = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_TRUE(a && b);
    EXPECT_FALSE(Open(path, RW, 0, OPEN_EXISTING));
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_TRUE(Open(path, RW, 0, OPEN_EXISTING));
  }
  EXPECT_TRUE(DeleteFileA(path));
  EXPECT_FALSE(DeleteFileA(path));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, ReadOnlyAttributeBindsEveryUser) {
  TempDir dir;
  const std::string path = dir / "ro.bin";
  WriteFile(path, "keep");
  ASSERT_TRUE(SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(path), FILE_ATTRIBUTE_READONLY);

  for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
    EXPECT_FALSE(Open(path, RW, 0, disposition)) << disposition;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(DeleteFileA(path));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Open(path, GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_EQ(ReadFile(path), "keep");

  ASSERT_TRUE(SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(path), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(Open(path, RW, 0, OPEN_EXISTING));
  EXPECT_EQ(GetFileAttributesA(dir / "missing"), INVALID_FILE_ATTRIBUTES);
}

TEST(Files, SizeIsReportedAsLowAndHighHalves) {
  TempDir dir;
  const std::string path = dir / "sparse.bin";
  FileHandle f = Open(path, RW, 0, CREATE_ALWAYS);
  ASSERT_TRUE(f);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(f, &high), 0u);
  EXPECT_EQ(high, 0u);
  ASSERT_EQ(::ftruncate(f.Fd(), (off_t(1) << 32) + 5), 0);  // sparse: takes no space
  EXPECT_EQ(GetFileSize(f, &high), 5u);
  EXPECT_EQ(high, 1u);
  EXPECT_EQ(GetFileSize(FileHandle(), nullptr), INVALID_FILE_SIZE);
}
