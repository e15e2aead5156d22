#include "temp_dir.h"
#include "win/mapping.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace win;

namespace {

FileHandle Open(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileA(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;

}  // namespace

TEST(Mapping, WholeFileViewReadsItsBytes) {
  TempDir dir;
  WriteFile(dir / "a", "hello mapping");
  FileHandle f = Open(dir / "a", GENERIC_READ, OPEN_EXISTING);
  const FileMapping m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_TRUE(m);
  const MappedView v = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.Data()), v.Size()), "hello mapping");
  // Writing needs a read-write mapping of a handle opened for writing.
  EXPECT_FALSE(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  EXPECT_FALSE(CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Mapping, ReadWriteMappingGrowsTheFileAndWritesReachIt) {
  TempDir dir;
  FileHandle f = Open(dir / "b", RW, CREATE_ALWAYS);
  // An empty file cannot be mapped at its own size.
  EXPECT_FALSE(CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  {
    const FileMapping m = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 10000, nullptr);
    ASSERT_TRUE(m);
    const MappedView v = MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_TRUE(v);
    ASSERT_EQ(v.Size(), 10000u);
    std::memset(v.Data(), 'x', v.Size());
  }
  EXPECT_EQ(GetFileSize(f, nullptr), 10000u);
  CloseHandle(f);
  EXPECT_EQ(ReadFile(dir / "b"), std::string(10000, 'x'));
}

TEST(Mapping, ViewKeepsTheFileHeldUntilReleased) {
  TempDir dir;
  WriteFile(dir / "c", std::string(100, 'c'));
  MappedView v;
  {
    FileHandle f = Open(dir / "c", RW, OPEN_EXISTING);
    const FileMapping m = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    v = MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_TRUE(v);
  }
  // Handle and mapping are closed, but the view still holds the file, as on the platform.
  EXPECT_FALSE(Open(dir / "c", RW, OPEN_EXISTING));
  EXPECT_EQ(v.Data()[99], 'c');
  UnmapViewOfFile(v);
  EXPECT_TRUE(Open(dir / "c", RW, OPEN_EXISTING));
}

TEST(Mapping, BadOffsetsAndSizesAreRefused) {
  TempDir dir;
  WriteFile(dir / "d", std::string(8192, 'd'));
  FileHandle f = Open(dir / "d", GENERIC_READ, OPEN_EXISTING);
  const FileMapping m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_TRUE(m);
  EXPECT_FALSE(MapViewOfFile(m, FILE_MAP_READ, 0, 1, 0));                         // not page aligned
  EXPECT_FALSE(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 8193));                      // past the end
  EXPECT_FALSE(MapViewOfFile(m, FILE_MAP_READ, 0, 8192, 0));                      // nothing left
  EXPECT_FALSE(CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 9000, nullptr));  // cannot grow
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 4096, 0).Size(), 4096u);
}
