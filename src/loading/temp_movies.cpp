#include "loading/temp_movies.h"

#include "win/files.h"
#include "win/program_folder.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr const char* kMarkName = "user.vellorys-flash-player";
constexpr char kMarkValue[] = "temporary movie";

bool Ours(const struct stat& st) { return st.st_uid == ::geteuid(); }

// True when the file carries our mark, or when its file system keeps no marks at all.
bool Marked(const std::string& path) {
  char value[sizeof kMarkValue] = {};
  const ssize_t n = ::lgetxattr(path.c_str(), kMarkName, value, sizeof value);
  if (n < 0) return errno == ENOTSUP;
  return static_cast<std::size_t>(n) == sizeof kMarkValue - 1 &&
         std::string(value, static_cast<std::size_t>(n)) == kMarkValue;
}

}  // namespace

void RemoveOwnFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !Ours(st)) return;
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) win::DeleteFileA(path);
}

void MarkTempMovie(const win::FileHandle& file) {
  if (::fsetxattr(file.Fd(), kMarkName, kMarkValue, sizeof kMarkValue - 1, 0) != 0) {
    // No marks on this file system: the other tests of RemoveStaleTempMovies decide.
  }
}

int RemoveStaleTempMovies() {
  const std::string probe = win::PrivateProgramFilePath("tmp.swf");
  const std::string folder = probe.substr(0, probe.rfind('/') + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= 7 || name.rfind("tmp", 0) != 0 || name.compare(name.size() - 4, 4, ".swf") != 0)
      continue;
    const std::string path = folder + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !Ours(st) || st.st_nlink != 1 ||
        (st.st_mode & 07777) != 0600 || !Marked(path))
      continue;
    // DeleteFileA refuses a file that a handle of a running instance holds.
    if (win::DeleteFileA(path)) ++removed;
  }
  ::closedir(dir);
  return removed;
}
