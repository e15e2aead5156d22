#include "win/runtime_folder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace win {

namespace {

constexpr const char* kFolderName = "vellorys-flash-player";
// The longest name put in the folder: "win-<pid>.sock" (or a lock file, shorter).
constexpr std::size_t kLongestEntry = 4 + 10 + 5;

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Creates `path` 0700 when missing, then checks it. A folder whose sockets could not be
// named (sockaddr_un holds ~107 bytes) is of no use either.
bool EnsurePrivateFolder(const std::string& path) {
  if (path.size() + 1 + kLongestEntry >= sizeof(sockaddr_un{}.sun_path)) return false;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(path);
}

// The folder in the user's own cache, for when the one under the shared temporary folder is
// taken by someone else: nobody but the user can make anything there. Named after the
// machine, since a home folder may be shared between machines and sockets are not.
std::string HomeFolder() {
  std::string base;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') {
    base = WithSlash(cache);
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = WithSlash(home) + ".cache/";
  }
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
  const std::string parent = base + kFolderName;
  if (!EnsurePrivateFolder(parent)) return {};
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::string("localhost").copy(host, 9);
  std::string name = "run-";
  for (const char* c = host; *c; ++c) name += (*c == '/' ? '_' : *c);
  const std::string folder = parent + '/' + name;
  return EnsurePrivateFolder(folder) ? folder + '/' : std::string();
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && IsPrivateFolder(xdg)) {
    const std::string folder = WithSlash(xdg) + kFolderName;
    if (EnsurePrivateFolder(folder)) return folder + '/';
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
  const std::string folder =
      WithSlash(base) + kFolderName + '-' + std::to_string(static_cast<unsigned long>(::geteuid()));
  if (EnsurePrivateFolder(folder)) return folder + '/';
  return HomeFolder();
}

}  // namespace win
