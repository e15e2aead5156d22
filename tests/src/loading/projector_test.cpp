/*
 * Checks how the movie inside a projector executable is found and copied to a temporary .swf file.
 * Small builders make movies of the three signatures and the trailer as byte strings; the
 * fixture's Extract() writes them out as a projector, runs ExtractProjectorMovie and returns what
 * landed at TempMoviePath. The program folder decides where that file goes, so it is pointed at a
 * fresh folder before each fixture test. Two tests without the fixture feed IsMovieHeader and
 * FindMoviePart directly from memory. The later tests deal with the file system itself: holes,
 * links, permissions and leftovers, and parts of them run only as root.
 */
#include "loading/ExtractProjectorMovie.h"
#include "loading/projector_scan.h"
#include "loading/temp_movies.h"
#include "temp_dir.h"
#include "vcl/exceptions.h"
#include "win/files.h"
#include "win/program_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

// Lowest byte first whatever the host's own order: 200 becomes C8 00 00 00.
std::string Le32(std::uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// The part of a movie after its 8-byte prefix: an empty stage, 12 fps, one frame, End.
std::string MovieBody(std::size_t padding = 0) {
  // The explicit lengths are needed because these literals contain zero bytes; without them the
  // string would end at the first one.
  std::string body("\x00\x00\x0C\x01\x00", 5);
  body += std::string(padding, '\x00');              // harmless tags: End is code 0
  return body + std::string("\x40\x00\x00\x00", 4);  // ShowFrame, End
}

// The length field counts the 8-byte prefix too: an unpadded body is 9 bytes, so the field says
// 17, and Fws(50) says 67.
std::string Fws(std::size_t padding = 0) {
  const std::string body = MovieBody(padding);
  return "FWS\x06" + Le32(static_cast<std::uint32_t>(8 + body.size())) + body;
}

// Only the part after the 8-byte prefix is compressed, while the length field gives the unpacked
// size: 8 + 109 = 117 here, however small the packed data is.
std::string Cws() {
  const std::string body = MovieBody(100);
  uLongf size = compressBound(body.size());
  std::string packed(size, '\0');
  // size goes in as the room available and comes back as the bytes written, hence the resize
  // below.
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
           body.size());
  packed.resize(size);
  return "CWS\x0A" + Le32(static_cast<std::uint32_t>(8 + body.size())) + packed;
}

// The header takes 17 bytes: signature and version, unpacked length, packed length, one properties
// byte and a 64 KiB dictionary size. With 40 bytes of data the whole is 57 bytes.
std::string Zws() {
  const std::string data(40, '\x11');  // the header is what is checked here, not the stream
  return "ZWS\x0D" + Le32(200) + Le32(static_cast<std::uint32_t>(data.size())) + "\x5D" + Le32(1u << 16) +
         data;
}

// Stands last in the file, behind the movie, so the movie starts movieSize + 8 bytes before the
// end.
std::string Trailer(std::size_t movieSize) {
  return "\x56\x34\x12\xFA" + Le32(static_cast<std::uint32_t>(movieSize));
}

// Projector code ahead of the movie: bytes an executable might hold, with no signature.
const std::string kStub =
    std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + std::string(300, '\xCC') + "This program cannot be run";

// Projectors lie in one folder and temporary movies go to another, so a test can tell the two
// places apart.
class ProjectorTest : public testing::Test {
 protected:
  TempDir program;
  TempDir games;
  void SetUp() override { win::SetProgramFolderForTesting(program.Path()); }
  void TearDown() override { win::SetProgramFolderForTesting(""); }

  // Extracts from a projector with these bytes; checks the projector is unchanged and free
  // afterwards; returns the temporary file's bytes.
  std::string Extract(const std::string& bytes, const std::string& name = "Intro.EXE") {
    const std::string path = games / name;
    WriteFile(path, bytes);
    ExtractProjectorMovie(path);
    EXPECT_EQ(ReadFile(path), bytes) << "the projector was changed";
    ExpectFree(path);
    const std::string temp = TempMoviePath(path);
    ExpectFree(temp);
    return ReadFile(temp);
  }

  // Share mode 0 asks for the file exclusively, so this open fails while any other handle made
  // through win::CreateFileA is still open on it.
  static void ExpectFree(const std::string& path) {
    win::FileHandle f = win::CreateFileA(path, win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING,
                                         win::FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_TRUE(f) << path << " is still held";
  }
};

}  // namespace

TEST_F(ProjectorTest, TempMoviePathIsProgramFolderTmpNameSwf) {
  const std::string folder = program.Path() + "/";
  EXPECT_EQ(TempMoviePath("/games/Intro.EXE"), folder + "tmpIntro.EXE.swf");
  EXPECT_EQ(TempMoviePath("Intro.exe"), folder + "tmpIntro.exe.swf");
  // Only the last path component counts, even when a folder's name also ends in .exe.
  EXPECT_EQ(TempMoviePath("/media/My Games.exe/old one.exe"), folder + "tmpold one.exe.swf");
  // The folder is not part of the name, so projectors of the same name share one temporary file
  // and the later extraction replaces the earlier.
  EXPECT_EQ(TempMoviePath("/other/Intro.EXE"), TempMoviePath("/games/Intro.EXE"));
}

TEST_F(ProjectorTest, MoviePartIsFoundAndCopiedExactly) {
  const std::string fws = Fws(50), cws = Cws(), zws = Zws();
  struct Case {
    const char* what;
    std::string projector;
    std::string movie;
  };
  // A trailer that fits decides alone, even over an earlier valid header. One claiming 1 MiB in a
  // far smaller file is ignored and the bytes are scanned; a compressed header does not say where
  // the packed data ends, so the copy then runs to the end of the file and takes the trailer
  // along. An uncompressed movie has its length in the header: Fws(283) is 300 bytes, which fills
  // 600 to 900 exactly. Among the decoys, 78 00 fails because 0x7800 is not a multiple of 31.
  const Case cases[] = {
      {"uncompressed movie behind a stub", kStub + fws, fws},
      {"zlib movie behind a stub", kStub + cws, cws},
      {"LZMA movie behind a stub", kStub + zws, zws},
      {"trailer gives the movie exactly", kStub + cws + Trailer(cws.size()), cws},
      {"trailer wins over an earlier header", kStub + Fws() + cws + Trailer(cws.size()), cws},
      {"trailer whose length runs past the start: scanned", kStub + cws + Trailer(1u << 20),
       cws + Trailer(1u << 20)},
      {"decoys in the stub: text, version 0, a length past the end, a bad zlib header",
       kStub + "FWSx" + std::string("FWS\x00\x20\x00\x00\x00", 8) + "FWS\x06\xFF\xFF\x00\x00" +
           "CWS\x0A\x20\x00\x00\x00\x78\x00" + cws,
       cws},
      {"a movie renamed .exe is copied whole", fws, fws},
      {"a compressed movie renamed .exe is copied whole", cws, cws},
      {"signature at 600 of 900 bytes", std::string(600, 'x') + Fws(283), Fws(283)},
      {"no movie at all", kStub + std::string(1000, 'W'), ""},
      {"only signatures without headers", kStub + "FWS" + "CWS" + "ZWS", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Extract(c.projector), c.movie);
  }
}

TEST_F(ProjectorTest, TinyFilesYieldAnEmptyMovie) {
  const std::string eight = Fws().substr(0, 8);
  // Even all eight bytes are just a prefix with no body behind it. The second string moves the
  // signature to offset 1, so the scan meets a cut header as well as the check at the start.
  for (std::size_t n = 0; n <= 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Extract(eight.substr(0, n)), "");
    EXPECT_EQ(Extract(std::string("xFWS\x06\x0D\x00\x00", 8).substr(0, n)), "");
  }
}

TEST_F(ProjectorTest, StaleLongerTempFileIsReplaced) {
  const std::string path = games / "Intro.EXE";
  // The old file is far longer than the 17-byte movie, so writing over it without cutting it first
  // would leave a tail of z's.
  WriteFile(TempMoviePath(path), std::string(100000, 'z'));
  EXPECT_EQ(Extract(kStub + Fws()), Fws());
  WriteFile(TempMoviePath(path), std::string(100000, 'z'));
  EXPECT_EQ(Extract(kStub), "");
}

TEST_F(ProjectorTest, UnopenableProjectorYieldsAnEmptyMovie) {
  const std::string path = games / "Intro.EXE";
  const std::string bytes = kStub + Cws();
  WriteFile(path, bytes);
  WriteFile(TempMoviePath(path), "stale");

  // Read-only (honoured even for root).
  ::chmod(path.c_str(), 0444);
  ExtractProjectorMovie(path);
  // The stale content must go even though nothing could be read, or an earlier movie would pass
  // for this projector's.
  EXPECT_EQ(ReadFile(TempMoviePath(path)), "");
  EXPECT_EQ(ReadFile(path), bytes);
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The extraction must not lift the write protection to get at the file.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ::chmod(path.c_str(), 0644);

  // Held open by another handle.
  {
    // This handle even lets others read, and the extraction still treats the projector as one it
    // cannot open.
    win::FileHandle other = win::CreateFileA(path, win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                             win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_TRUE(other);
    WriteFile(TempMoviePath(path), "stale");
    ExtractProjectorMovie(path);
    EXPECT_EQ(ReadFile(TempMoviePath(path)), "");
  }

  // Missing.
  ExtractProjectorMovie(games / "missing.exe");
  EXPECT_EQ(ReadFile(TempMoviePath(games / "missing.exe")), "");
  // Shows that the empty file really exists, since reading alone might not tell an empty file from
  // an absent one.
  ASSERT_EQ(::access(TempMoviePath(games / "missing.exe").c_str(), F_OK), 0);
}

TEST_F(ProjectorTest, TempFileThatCannotBeCreatedRaisesAndFreesTheProjector) {
  const std::string path = games / "Intro.EXE";
  WriteFile(path, kStub + Cws());
  const std::string temp = TempMoviePath(path);
  // Each row puts something in the temporary file's place and takes it away again; plain function
  // pointers suffice because the lambdas capture nothing.
  struct Blocker {
    const char* what;
    void (*set)(const std::string&);
    void (*clear)(const std::string&);
  };
  const Blocker blockers[] = {
      {"read-only older file",
       [](const std::string& t) {
         WriteFile(t, "older");
         ::chmod(t.c_str(), 0444);
       },
       [](const std::string& t) {
         ::chmod(t.c_str(), 0644);
         ::unlink(t.c_str());
       }},
      {"a folder in its place", [](const std::string& t) { ::mkdir(t.c_str(), 0755); },
       [](const std::string& t) { ::rmdir(t.c_str()); }},
  };
  for (const Blocker& b : blockers) {
    SCOPED_TRACE(b.what);
    b.set(temp);
    try {
      ExtractProjectorMovie(path);
      ADD_FAILURE() << "no error raised";
    } catch (const vcl::EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + temp);
    }
    // The exception must not leave the projector open behind it.
    ExpectFree(path);
    // Picks the read-only row by the first letter of its label, so rewording the label would
    // silently drop this check.
    if (b.what[0] == 'r') {
      EXPECT_EQ(ReadFile(temp), "older");
    }
    b.clear(temp);
  }

  // Held open by another handle of ours: not deleted, not created.
  WriteFile(temp, "older");
  // Share mode 0 keeps the extraction from replacing the file for as long as holder lives.
  win::FileHandle holder = win::CreateFileA(temp, win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING,
                                            win::FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_TRUE(holder);
  EXPECT_THROW(ExtractProjectorMovie(path), vcl::EFCreateError);
  EXPECT_EQ(ReadFile(temp), "older");
  ExpectFree(path);
}

TEST_F(ProjectorTest, FullDiskLeavesAnEmptyMovieAndNoCrash) {
  // A program folder on a 64 KiB file system that the movie does not fit on.
  TempDir small;
  if (::mount("tmpfs", small.Path().c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (needs root outside a restricted container)";
  // Declared after small, so it is destroyed first and the mount is gone before the folder under
  // it is removed. MNT_DETACH lets that work even if something still uses the mount.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small.Path()};
  win::SetProgramFolderForTesting(small.Path());
  const std::string movie = Fws(200 * 1024);
  // A copy that runs out of room must leave no partial movie, and must give its space back, or the
  // smaller movie below would not fit either.
  EXPECT_EQ(Extract(kStub + movie), "");
  // A movie that fits still does.
  EXPECT_EQ(Extract(kStub + Fws(1000)), Fws(1000));
}

TEST_F(ProjectorTest, ClosedProgramFolderSendsTheTempFileToTheUserDataFolder) {
  TempDir data;
  // Keeps the user data folder inside the test's own folder, away from the real one.
  ScopedEnv xdg("XDG_DATA_HOME", data.Path().c_str());
  ::chmod(program.Path().c_str(), 0555);
  const std::string path = games / "Intro.EXE";
  EXPECT_EQ(TempMoviePath(path), data / "vellorys-flash-player/tmpIntro.EXE.swf");
  EXPECT_EQ(Extract(kStub + Cws()), Cws());
  // Nothing may be left in the closed folder, not even a trial file.
  EXPECT_TRUE(std::filesystem::is_empty(program.Path()));
  ::chmod(program.Path().c_str(), 0755);
}

TEST(MovieHeader, PlausibilityTable) {
  const std::string fws = Fws(), cws = Cws(), zws = Zws();
  auto is = [](const std::string& s) {
    return IsMovieHeader(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  // Takes the bytes by value, so each row changes its own copy and the good headers stay good.
  auto with = [](std::string s, std::size_t at, char c) {
    s[at] = c;
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool movie;
  };
  // Offset 3 is the version, 4 to 7 the length, 8 and 9 the zlib header, 12 the LZMA properties,
  // 13 to 16 the dictionary size. Zlib wants its two bytes, high byte first, to divide by 31:
  // 0x789C is 31 * 996, and 0x789D leaves 1. Setting byte 7 to 0x41 makes the length 0x41000075,
  // above the 0x40000000 of 1 GiB. Properties pack three values into 9 * 5 * 5 combinations, so
  // 224 is the highest and 225 is out.
  const Case cases[] = {
      {"FWS", fws, true},
      {"CWS", cws, true},
      {"ZWS", zws, true},
      {"FWS version 0", with(fws, 3, 0), false},
      {"FWS version 'A'", with(fws, 3, 'A'), false},
      {"FWS length past the bytes", fws.substr(0, fws.size() - 1), false},
      {"FWS length below its header", with(fws, 4, 10), false},
      {"CWS version 5 (no zlib before 6)", with(cws, 3, 5), false},
      {"CWS without zlib method 8", with(cws, 8, 0x79), false},
      {"CWS zlib check bits wrong", with(cws, 9, char(0x9D)), false},
      {"CWS length over 1 GiB", with(cws, 7, 0x41), false},
      {"ZWS version 12", with(zws, 3, 12), false},
      {"ZWS properties out of range", with(zws, 12, char(225)), false},
      {"ZWS dictionary below 4 KiB", with(with(zws, 14, 0), 15, 0), false},
      {"lower-case signature", with(fws, 0, 'f'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is(c.bytes), c.movie) << c.what;
}

TEST(MovieScan, RandomBytesStayInBounds) {
  // Fragments of real headers and trailers scattered through random bytes: whatever is
  // found lies inside the buffer and starts with a header (run under the sanitizers too).
  const std::string pieces[] = {Fws(),       Cws().substr(0, 12), Zws().substr(0, 17),
                                Trailer(20), Trailer(0xFFFFFFFF), "FWS",
                                "CWS\x0A",   "\x56\x34\x12\xFA"};
  // A fixed seed gives the same 3000 buffers on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    for (int k = random() % 4; k > 0; --k) {
      const std::string& piece = pieces[random() % std::size(pieces)];
      // An empty buffer needs its own branch, because taking a remainder by zero is undefined.
      bytes.insert(bytes.size() ? random() % bytes.size() : 0, piece);
    }
    // Cuts about a third of the longer buffers at a random place, so that headers and trailers
    // also end in the middle.
    if (random() % 3 == 0 && bytes.size() > 8) bytes.resize(random() % bytes.size());
    // An allocation of exactly this size, so the sanitizers see any read past its end.
    const auto exact = std::make_unique<unsigned char[]>(bytes.size());
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    const unsigned char* data = exact.get();
    const auto part = FindMoviePart(data, bytes.size());
    // Finding nothing is a valid result here; only a part that is reported gets checked.
    if (!part) continue;
    ASSERT_LE(part->offset + part->size, bytes.size());
    ASSERT_TRUE(IsMovieHeader(data + part->offset, part->size));
  }
}

namespace {

// A sparse file of `size` bytes holding `pieces` at their offsets and holes elsewhere.
bool WriteSparse(const std::string& path, std::uint64_t size,
                 const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Sets the length without writing data, so the file system may keep everything outside the
  // pieces as holes.
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const auto& [offset, bytes] : pieces)
    ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                   static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

// The space really taken, not the file's length: st_blocks counts 512-byte units whatever the
// block size. A failed stat gives 0.
std::uint64_t Allocated(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

}  // namespace

TEST_F(ProjectorTest, SparseOrLyingProjectorCopiesOnlyTheMoviesOwnBytes) {
  // 3 GiB that the file system does not hold: only the movie's own length is copied, and
  // holes stay holes, so neither the disk nor the time goes to zeros.
  constexpr std::uint64_t kSize = std::uint64_t(3) << 30;
  const std::string fws = Fws(50), cws = Cws();
  const std::uint32_t lie = 200u << 20;  // a compressed movie that claims 200 MiB unpacked
  const std::string lyingCws = "CWS\x0A" + Le32(lie) + cws.substr(8);
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::string>> pieces;
    std::uint64_t length;  // of the temporary movie
    std::string head;      // its first bytes
  };
  // A compressed movie's packed size is unknown, so the copy is limited by the claimed size plus
  // an eighth plus 1024 bytes: 209,715,200 + 26,214,400 + 1,024 = 235,930,624 bytes. The
  // uncompressed movies end where their header says, after 67 bytes.
  const Case cases[] = {
      {"uncompressed movie, then 3 GiB of nothing", {{0, kStub}, {kStub.size(), fws}}, fws.size(), fws},
      {"compressed movie claiming 200 MiB, then nothing",
       {{0, kStub}, {kStub.size(), lyingCws}},
       lie + lie / 8 + 1024,
       lyingCws},
      {"movie at the end, behind 3 GiB of nothing", {{0, kStub}, {kSize - fws.size(), fws}}, fws.size(), fws},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = games / "Sparse.exe";
    ASSERT_TRUE(WriteSparse(path, kSize, c.pieces));
    // A file system without holes would have stored the full 3 GiB, and the check on the copy
    // below would then mean nothing.
    if (Allocated(path) > (std::uint64_t(16) << 20)) GTEST_SKIP() << "this file system does not keep holes";
    ExtractProjectorMovie(path);
    const std::string temp = TempMoviePath(path);
    EXPECT_EQ(std::filesystem::file_size(temp), c.length);
    // The second case is about 225 MiB long, so staying under 16 MiB shows that its empty stretch
    // was kept as a hole.
    EXPECT_LT(Allocated(temp), std::uint64_t(16) << 20) << "zeros were written";
    std::string head(c.head.size(), '\0');
    std::ifstream(temp, std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, c.head);
    ::unlink(temp.c_str());
  }
}

TEST_F(ProjectorTest, TempMovieIsAPrivateNewFileNeverALink) {
  const std::string path = games / "Intro.EXE";
  const std::string temp = TempMoviePath(path);
  WriteFile(path, kStub + Fws());

  // A file of the victim's that a planted link at the temporary name points to.
  const std::string victim = games / "victim.txt";
  WriteFile(victim, "precious");
  ASSERT_EQ(::symlink(victim.c_str(), temp.c_str()), 0);
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    // Planted by another user: neither removed nor followed.
    ASSERT_EQ(::lchown(temp.c_str(), 65534, 65534), 0);
    // Removing the link would be allowed to root, so it is the owner check that has to refuse
    // here.
    EXPECT_THROW(ExtractProjectorMovie(path), vcl::EFCreateError);
    EXPECT_EQ(ReadFile(victim), "precious");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it to the victim file.
    ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Hands the link back to root, so the part below meets a link of its own as it does for an
    // ordinary user.
    ASSERT_EQ(::lchown(temp.c_str(), 0, 0), 0);
  }
  // A link of our own is removed and a new file made in its place.
  ExtractProjectorMovie(path);
  EXPECT_EQ(ReadFile(victim), "precious");
  struct stat st {};
  ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "readable by others";
  EXPECT_EQ(ReadFile(temp), Fws());
  // The checks above have run by now; the skip only reports that the root-only part did not.
  if (!asRoot) GTEST_SKIP() << "the other user's link needs root to plant";
}

TEST_F(ProjectorTest, ProgramFolderOpenToOthersSendsTheTempMovieToTheUserDataFolder) {
  TempDir data;
  ScopedEnv xdg("XDG_DATA_HOME", data.Path().c_str());
  const std::string path = games / "Intro.EXE";
  struct Case {
    mode_t mode;
    bool beside;
  };
  // Write permission for group or others sends the file away, unless the sticky bit is set: in a
  // 01777 folder others cannot remove or rename files they do not own.
  const Case cases[] = {{0755, true}, {0775, false}, {0777, false}, {01777, true}, {0700, true}};
  for (const Case& c : cases) {
    // The trace prints the mode in decimal, so 0775 shows as 509.
    SCOPED_TRACE(c.mode);
    ::chmod(program.Path().c_str(), c.mode);
    EXPECT_EQ(TempMoviePath(path),
              c.beside ? program / "tmpIntro.EXE.swf" : data / "vellorys-flash-player/tmpIntro.EXE.swf");
  }
  ::chmod(program.Path().c_str(), 0755);
}

TEST_F(ProjectorTest, TempMoviesLeftByACrashGoAtTheNextStartOthersStay) {
  const std::string path = games / "Crash.exe";
  WriteFile(path, kStub + Fws());
  ExtractProjectorMovie(path);  // then the run ended before the file was deleted
  const std::string left = TempMoviePath(path);

  struct Kept {
    const char* what;
    std::string name;
    mode_t mode;
  };
  // Each file lacks part of what marks a leftover: the first has no .exe in its name and is
  // readable by others, the second is private but has no tmp in front.
  const Kept kept[] = {
      {"a movie of the user's with that kind of name", "tmpCartoon.swf", 0644},
      {"not a temporary movie's name", "Crash.swf", 0600},
  };
  for (const Kept& k : kept) {
    WriteFile(program / k.name, "mine");
    ::chmod((program / k.name).c_str(), k.mode);
  }
  // Still in use by a running instance.
  ExtractProjectorMovie(games / "Busy.exe");
  // There is no Busy.exe, but extracting a missing projector still creates an empty temporary
  // movie, which is all this needs.
  const std::string busy = TempMoviePath(games / "Busy.exe");
  win::FileHandle holder = win::CreateFileA(busy, win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                            win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_TRUE(holder);
  // Another user's, made the same way (only root can set this up).
  ExtractProjectorMovie(games / "Theirs.exe");
  const std::string theirs = TempMoviePath(games / "Theirs.exe");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  // A link at such a name is not a file of ours to delete.
  ASSERT_EQ(::symlink((program / "Crash.swf").c_str(), (program / "tmpLink.exe.swf").c_str()), 0);

  // Root has given Theirs.exe's file away, so only Crash.exe's goes; for an ordinary user that
  // file is still their own and goes too, making 2. The busy file and the link are not counted.
  EXPECT_EQ(RemoveStaleTempMovies(), ::geteuid() == 0 ? 1 : 2);
  EXPECT_FALSE(std::filesystem::exists(left));
  for (const Kept& k : kept) EXPECT_EQ(ReadFile(program / k.name), "mine") << k.what;
  EXPECT_TRUE(std::filesystem::exists(busy));
  EXPECT_TRUE(std::filesystem::is_symlink(program / "tmpLink.exe.swf"));
  if (::geteuid() == 0) {
    EXPECT_TRUE(std::filesystem::exists(theirs));
  }
}
