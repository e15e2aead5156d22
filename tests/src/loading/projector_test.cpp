#include "loading/ExtractProjectorMovie.h"
#include "loading/projector_scan.h"
#include "temp_dir.h"
#include "vcl/exceptions.h"
#include "win/files.h"
#include "win/program_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <zlib.h>

namespace {

std::string Le32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// The part of a movie after its 8-byte prefix: an empty stage, 12 fps, one frame, End.
std::string MovieBody(std::size_t padding = 0) {
    std::string body("\x00\x00\x0C\x01\x00", 5);
    body += std::string(padding, '\x00');  // harmless tags: End is code 0
    return body + std::string("\x40\x00\x00\x00", 4);  // ShowFrame, End
}

std::string Fws(std::size_t padding = 0) {
    const std::string body = MovieBody(padding);
    return "FWS\x06" + Le32(static_cast<std::uint32_t>(8 + body.size())) + body;
}

std::string Cws() {
    const std::string body = MovieBody(100);
    uLongf size = compressBound(body.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()), body.size());
    packed.resize(size);
    return "CWS\x0A" + Le32(static_cast<std::uint32_t>(8 + body.size())) + packed;
}

std::string Zws() {
    const std::string data(40, '\x11');  // the header is what is checked here, not the stream
    return "ZWS\x0D" + Le32(200) + Le32(static_cast<std::uint32_t>(data.size())) + "\x5D" + Le32(1u << 16) + data;
}

std::string Trailer(std::size_t movieSize) { return "\x56\x34\x12\xFA" + Le32(static_cast<std::uint32_t>(movieSize)); }

// Projector code ahead of the movie: bytes an executable might hold, with no signature.
const std::string kStub = std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + std::string(300, '\xCC') + "This program cannot be run";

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
    EXPECT_EQ(TempMoviePath("/media/My Games.exe/old one.exe"), folder + "tmpold one.exe.swf");
    EXPECT_EQ(TempMoviePath("/other/Intro.EXE"), TempMoviePath("/games/Intro.EXE"));
}

TEST_F(ProjectorTest, MoviePartIsFoundAndCopiedExactly) {
    const std::string fws = Fws(50), cws = Cws(), zws = Zws();
    struct Case { const char* what; std::string projector; std::string movie; };
    const Case cases[] = {
        {"uncompressed movie behind a stub", kStub + fws, fws},
        {"zlib movie behind a stub", kStub + cws, cws},
        {"LZMA movie behind a stub", kStub + zws, zws},
        {"trailer gives the movie exactly", kStub + cws + Trailer(cws.size()), cws},
        {"trailer wins over an earlier header", kStub + Fws() + cws + Trailer(cws.size()), cws},
        {"trailer whose length runs past the start: scanned", kStub + cws + Trailer(1u << 20), cws + Trailer(1u << 20)},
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
    for (std::size_t n = 0; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Extract(eight.substr(0, n)), "");
        EXPECT_EQ(Extract(std::string("xFWS\x06\x0D\x00\x00", 8).substr(0, n)), "");
    }
}

TEST_F(ProjectorTest, StaleLongerTempFileIsReplaced) {
    const std::string path = games / "Intro.EXE";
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
    EXPECT_EQ(ReadFile(TempMoviePath(path)), "");
    EXPECT_EQ(ReadFile(path), bytes);
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    ::chmod(path.c_str(), 0644);

    // Held open by another handle.
    {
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
    ASSERT_EQ(::access(TempMoviePath(games / "missing.exe").c_str(), F_OK), 0);
}

TEST_F(ProjectorTest, TempFileThatCannotBeCreatedRaisesAndFreesTheProjector) {
    const std::string path = games / "Intro.EXE";
    WriteFile(path, kStub + Cws());
    const std::string temp = TempMoviePath(path);
    struct Blocker { const char* what; void (*set)(const std::string&); void (*clear)(const std::string&); };
    const Blocker blockers[] = {
        {"read-only older file",
         [](const std::string& t) { WriteFile(t, "older"); ::chmod(t.c_str(), 0444); },
         [](const std::string& t) { ::chmod(t.c_str(), 0644); ::unlink(t.c_str()); }},
        {"a folder in its place",
         [](const std::string& t) { ::mkdir(t.c_str(), 0755); },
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
        ExpectFree(path);
        if (b.what[0] == 'r') {
            EXPECT_EQ(ReadFile(temp), "older");
        }
        b.clear(temp);
    }

    // Held open by another handle of ours: not deleted, not created.
    WriteFile(temp, "older");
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
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small.Path()};
    win::SetProgramFolderForTesting(small.Path());
    const std::string movie = Fws(200 * 1024);
    EXPECT_EQ(Extract(kStub + movie), "");
    // A movie that fits still does.
    EXPECT_EQ(Extract(kStub + Fws(1000)), Fws(1000));
}

TEST_F(ProjectorTest, ClosedProgramFolderSendsTheTempFileToTheUserDataFolder) {
    TempDir data;
    ScopedEnv xdg("XDG_DATA_HOME", data.Path().c_str());
    ::chmod(program.Path().c_str(), 0555);
    const std::string path = games / "Intro.EXE";
    EXPECT_EQ(TempMoviePath(path), data / "vellorys-flash-player/tmpIntro.EXE.swf");
    EXPECT_EQ(Extract(kStub + Cws()), Cws());
    EXPECT_TRUE(std::filesystem::is_empty(program.Path()));
    ::chmod(program.Path().c_str(), 0755);
}

TEST(MovieHeader, PlausibilityTable) {
    const std::string fws = Fws(), cws = Cws(), zws = Zws();
    auto is = [](const std::string& s) { return IsMovieHeader(reinterpret_cast<const unsigned char*>(s.data()), s.size()); };
    auto with = [](std::string s, std::size_t at, char c) { s[at] = c; return s; };
    struct Case { const char* what; std::string bytes; bool movie; };
    const Case cases[] = {
        {"FWS", fws, true}, {"CWS", cws, true}, {"ZWS", zws, true},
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
    const std::string pieces[] = {Fws(), Cws().substr(0, 12), Zws().substr(0, 17), Trailer(20), Trailer(0xFFFFFFFF),
                                  "FWS", "CWS\x0A", "\x56\x34\x12\xFA"};
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(random() % 200, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        for (int k = random() % 4; k > 0; --k) {
            const std::string& piece = pieces[random() % std::size(pieces)];
            bytes.insert(bytes.size() ? random() % bytes.size() : 0, piece);
        }
        if (random() % 3 == 0 && bytes.size() > 8) bytes.resize(random() % bytes.size());
        // An allocation of exactly this size, so the sanitizers see any read past its end.
        const auto exact = std::make_unique<unsigned char[]>(bytes.size());
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        const unsigned char* data = exact.get();
        const auto part = FindMoviePart(data, bytes.size());
        if (!part) continue;
        ASSERT_LE(part->offset + part->size, bytes.size());
        ASSERT_TRUE(IsMovieHeader(data + part->offset, part->size));
    }
}
