#include "win/program_folder.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

std::mutex overrideMutex;
std::string overrideFolder;

std::string ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return "./";
  buffer.resize(static_cast<std::size_t>(n));
  const auto slash = buffer.rfind('/');
  return slash == std::string::npos ? "./" : buffer.substr(0, slash + 1);
}

bool MakeFolders(const std::string& path) {
  // Creates every missing folder of `path` (with trailing '/'); the last one 0700.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    const bool last = i + 1 == path.size();
    if (::mkdir(part.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// access() answers for the effective user; root passes it for any folder on a writable file
// system, so a folder without any write bit counts as closed for root as well, as the
// read-only attribute does for files.
bool FolderWritable(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 0222) == 0) return false;
  return ::access(folder.c_str(), W_OK) == 0;
}

// Whether files of ours in `folder` are safe from other users: nobody but us (or root) owns
// it and nobody else may write to it, or its sticky bit keeps others from removing or
// renaming what we put there.
bool FolderClosedToOthers(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  if (st.st_mode & S_ISVTX) return true;
  return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard lock(overrideMutex);
    if (!overrideFolder.empty()) return overrideFolder;
  }
  static const std::string folder = ExecutableFolder();
  return folder;
}

void SetProgramFolderForTesting(const std::string& folder) {
  std::lock_guard lock(overrideMutex);
  overrideFolder = folder;
  if (!overrideFolder.empty() && overrideFolder.back() != '/') overrideFolder += '/';
}

std::string UserDataFolder() {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    base = std::string(home) + "/.local/share";
  }
  if (base.back() != '/') base += '/';
  return base + "vellorys-flash-player/";
}

std::string ProgramFilePath(const std::string& name) {
  const std::string folder = ProgramFolder();
  if (FolderWritable(folder)) return folder + name;
  const std::string data = UserDataFolder();
  if (data.empty() || !MakeFolders(data)) return folder + name;
  return data + name;
}

std::string PrivateProgramFilePath(const std::string& name) {
  const std::string folder = ProgramFolder();
  if (FolderWritable(folder) && FolderClosedToOthers(folder)) return folder + name;
  const std::string data = UserDataFolder();
  if (data.empty() || !MakeFolders(data)) return folder + name;
  return data + name;
}

}  // namespace win
