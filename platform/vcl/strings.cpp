#include "vcl/strings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "vcl/exceptions.h"

namespace vcl {

// ---- TStrings ------------------------------------------------------------------------

int TStrings::Add(const std::string& s) {
  const int index = Count();
  Insert(index, s);
  return index;
}

void TStrings::SetLines(std::vector<std::string> lines) {
  BeginUpdate();
  try {
    Clear();
    for (const auto& l : lines) Insert(Count(), l);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AppendLines(const std::vector<std::string>& lines) {
  BeginUpdate();
  try {
    for (const auto& l : lines) Insert(Count(), l);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::AddStrings(const TStrings& other) { AppendLines(other.ToVector()); }

void TStrings::AddStrings(const std::vector<std::string>& lines) { AppendLines(lines); }

void TStrings::Assign(const TStrings& other) {
  if (&other != this) SetLines(other.ToVector());
}

int TStrings::IndexOf(const std::string& s) const {
  for (int i = 0; i < Count(); ++i)
    if (Get(i) == s) return i;
  return -1;
}

void TStrings::Exchange(int a, int b) {
  const std::string sa = Get(a);
  const std::string sb = Get(b);
  Put(a, sb);
  Put(b, sa);
}

std::vector<std::string> TStrings::ToVector() const {
  std::vector<std::string> v;
  v.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) v.push_back(Get(i));
  return v;
}

std::string TStrings::Text() const {
  std::string text;
  for (int i = 0; i < Count(); ++i) {
    text += Get(i);
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> TStrings::SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  const size_t end = text.find('\0');  // a NUL byte ends the text
  const size_t n = end == std::string::npos ? text.size() : end;
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text, start, i - start);
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < n) lines.emplace_back(text, start, n - start);
  return lines;
}

void TStrings::SetText(const std::string& text) { SetLines(SplitLines(text)); }

void TStrings::LoadFromFile(const std::string& fileName, NulByte nulByte) {
  // Read first: a file that cannot be opened leaves the list as it was.
  const std::string bytes = ReadWholeFile(fileName);
  // The text rule ends the text at a NUL byte, which would drop every line after it
  // unseen; such a file is refused whole instead, and the list stays as it was.
  const size_t nul = nulByte == NulByte::Refuse ? bytes.find('\0') : std::string::npos;
  if (nul != std::string::npos)
    throw Exception("Cannot open file " + fileName + ": it holds a NUL byte (at byte " + std::to_string(nul) +
                    "), so it is no text file");
  SetText(bytes);
}

void TStrings::SaveToFile(const std::string& fileName, LinkAtTarget links) const {
  WriteFileReplacing(fileName, Text(), links);
}

// ---- TStringList ---------------------------------------------------------------------

void TStringList::Check(int index) const {
  if (index < 0 || index >= Count()) throw EStringListError(index);
}

std::string TStringList::Get(int index) const {
  Check(index);
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, const std::string& s) {
  Check(index);
  items_[static_cast<size_t>(index)] = s;
}

void TStringList::Insert(int index, const std::string& s) {
  if (index < 0 || index > Count()) throw EStringListError(index);
  items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
  Check(index);
  items_.erase(items_.begin() + index);
}

// ---- files ---------------------------------------------------------------------------

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

constexpr size_t kSuffixLength = 8;
constexpr const char kSuffixDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string RandomSuffix() {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string s;
  for (size_t i = 0; i < kSuffixLength; ++i) s += kSuffixDigits[rng() % (sizeof(kSuffixDigits) - 1)];
  return s;
}

// The temporary names WriteFileReplacing uses beside "<dir><base>": ".<base>.<suffix>.tmp".
bool IsReplacingTempName(const std::string& name, const std::string& base) {
  const std::string head = "." + base + ".", tail = ".tmp";
  if (name.size() != head.size() + kSuffixLength + tail.size() || name.rfind(head, 0) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (size_t i = head.size(); i < head.size() + kSuffixLength; ++i)
    if (!std::strchr(kSuffixDigits, name[i]) || name[i] == '\0') return false;
  return true;
}

void SplitPath(const std::string& path, std::string& dir, std::string& base) {
  const size_t slash = path.rfind('/');
  dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ReadWholeFile(const std::string& fileName) {
  // O_NONBLOCK: a pipe in the file's place must not block the open; it is refused below.
  Fd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw EFOpenError(fileName);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(fileName);
  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd.get(), buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw EReadError();
    }
    if (r == 0) break;
    bytes.append(buf, static_cast<size_t>(r));
  }
  return bytes;
}

void WriteFileReplacing(const std::string& fileName, const std::string& bytes, LinkAtTarget links) {
  if (fileName.empty()) throw EFCreateError(fileName);

  std::string target = fileName;
  struct stat lst {};
  const bool isLink = ::lstat(fileName.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  if (isLink && links == LinkAtTarget::Follow) {
    // Replace the file a symbolic link points to, not the link.
    char resolved[PATH_MAX];
    if (::realpath(fileName.c_str(), resolved)) target = resolved;
  }

  struct stat st {};
  // With LinkAtTarget::Replace a link is not looked through: it is replaced like a file
  // would be, and nothing of what it points to is read or changed.
  const bool exists = (isLink && links == LinkAtTarget::Replace) ? false : ::stat(target.c_str(), &st) == 0;
  if (exists) {
    // A file without any write bit is read-only for everybody, root included.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) throw EFCreateError(fileName);
  }

  std::string dir, base;
  SplitPath(target, dir, base);
  if (base.empty()) throw EFCreateError(fileName);

  // O_EXCL | O_NOFOLLOW: the temporary file is always a new file of ours, never a link or a
  // file someone put at that name. Its lock tells RemoveStaleReplacingTemps it is in use.
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = dir + "." + base + "." + RandomSuffix() + ".tmp";
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) throw EFCreateError(fileName);
  Fd fd(raw);
  ::flock(fd.get(), LOCK_EX | LOCK_NB);

  auto fail = [&](auto&& error, int err) {
    // The platform's message stays as it is; the log says which file and why.
    std::fprintf(stderr, "vfp: writing %s failed: %s\n", fileName.c_str(), std::strerror(err));
    ::unlink(temp.c_str());
    throw error;
  };
  if (exists) {
    // The replacement keeps the old file's permissions and, where allowed, its owner.
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) { /* not ours to change */
    }
    ::fchmod(fd.get(), st.st_mode & 07777);
  }
  if (!WriteAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    const int err = errno;
    fail(EWriteError(), err);
  }
  if (::close(fd.release()) != 0) {
    const int err = errno;
    fail(EWriteError(), err);
  }
  // rename() replaces whatever is at the target, a link included, and never follows it.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    fail(EFCreateError(fileName), err);
  }

  Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

int RemoveStaleReplacingTemps(const std::string& fileName) {
  std::string dir, base;
  SplitPath(fileName, dir, base);
  if (base.empty()) return 0;
  DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!folder) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (!IsReplacingTempName(name, base)) continue;
    const std::string path = dir + name;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    // A write in progress in another instance holds its lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(folder);
  return removed;
}

}  // namespace vcl
