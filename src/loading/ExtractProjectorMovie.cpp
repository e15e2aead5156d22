#include "loading/ExtractProjectorMovie.h"

#include "loading/projector_scan.h"
#include "loading/temp_movies.h"
#include "vcl/exceptions.h"
#include "win/files.h"
#include "win/program_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace win;

std::string TempMoviePath(const std::string& projectorPath) {
  const auto slash = projectorPath.rfind('/');
  const std::string name = slash == std::string::npos ? projectorPath : projectorPath.substr(slash + 1);
  return PrivateProgramFilePath("tmp" + name + ".swf");
}

namespace {

FileHandle OpenForMapping(const std::string& path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

std::size_t ReadAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

// The next stretch of a file that is not a hole, from `offset`; the rest of the file where the
// file system cannot tell.
std::pair<std::uint64_t, std::uint64_t> NextData(int fd, std::uint64_t offset, std::uint64_t size) {
  const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) return errno == ENXIO ? std::pair{size, size} : std::pair{offset, size};
  const off_t hole = ::lseek(fd, data, SEEK_HOLE);
  return {static_cast<std::uint64_t>(data), hole < 0 ? size : static_cast<std::uint64_t>(hole)};
}

// Copies [from, from + n) of `in` to [to, to + n) of `out`: in the kernel where it can, else
// through a buffer. False on any failure.
bool CopyBytes(int in, std::uint64_t from, int out, std::uint64_t to, std::uint64_t n) {
  auto inOff = static_cast<loff_t>(from), outOff = static_cast<loff_t>(to);
  std::uint64_t left = n;
  while (left > 0) {
    const ssize_t r = ::copy_file_range(in, &inOff, out, &outOff, left, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                  errno == EPERM || errno == ETXTBSY))
      break;                   // not between these files: the buffered loop below
    if (r <= 0) return false;  // an error, or the projector shrank under us
    left -= static_cast<std::uint64_t>(r);
  }
  if (left == 0) return true;
  std::vector<unsigned char> buffer(std::size_t(1) << 20);
  while (left > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const ssize_t r = ::pread(in, buffer.data(), chunk, inOff);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    for (ssize_t done = 0; done < r;) {
      const ssize_t w =
          ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(r - done), outOff + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    inOff += r;
    outOff += r;
    left -= static_cast<std::uint64_t>(r);
  }
  return true;
}

// Copies the movie part of the open projector into the new, empty temporary file. Only the
// movie's own bytes are copied, and a sparse projector's holes stay holes. A failure part way
// (a full disk) leaves the temporary file empty.
void CopyMovie(const FileHandle& projector, const FileHandle& temp) {
  struct stat st {};
  // Offsets are 32-bit: a projector of 4 GiB or more is not searched.
  if (::fstat(projector.Fd(), &st) != 0 || st.st_size <= 0 ||
      (static_cast<std::uint64_t>(st.st_size) >> 32) != 0)
    return;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const int in = projector.Fd();
  const ProjectorReader reader{
      [in](std::uint64_t offset, unsigned char* out, std::size_t n) { return ReadAt(in, offset, out, n); },
      [in, size](std::uint64_t offset) { return NextData(in, offset, size); }};
  const auto part = FindMoviePart(reader, size);
  if (!part || part->size == 0) return;

  const int out = temp.Fd();
  const std::uint64_t begin = part->offset, end = part->offset + part->size;
  bool ok = true;
  for (std::uint64_t at = begin; ok && at < end;) {
    const auto [start, stop] = NextData(in, at, size);
    if (start >= end) break;
    const std::uint64_t upTo = std::min(stop, end);
    ok = CopyBytes(in, start, out, start - begin, upTo - start);
    at = upTo;
  }
  // The length is set last, so a trailing hole is a hole in the copy as well.
  if (!ok || ::ftruncate(out, static_cast<off_t>(part->size)) != 0) {
    std::fprintf(stderr, "vfp: the movie could not be copied out of the projector: %s\n",
                 std::strerror(errno));
    if (::ftruncate(out, 0) != 0) {
      // Nothing more can be done; the loading goes on with what is there.
    }
  }
}

}  // namespace

void ExtractProjectorMovie(const std::string& projectorPath) {
  const std::string tempPath = TempMoviePath(projectorPath);
  FileHandle projector = OpenForMapping(projectorPath);

  RemoveOwnFile(tempPath);  // failure not reported; what is left blocks the creation below

  FileHandle temp = CreatePrivateFile(tempPath);
  if (!temp) {
    projector.Close();
    throw vcl::EFCreateError(tempPath);
  }
  MarkTempMovie(temp);
  if (projector) CopyMovie(projector, temp);
  // The projector is released first, then the temporary file.
  projector.Close();
  temp.Close();
}
