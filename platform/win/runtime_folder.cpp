#include "win/runtime_folder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

constexpr const char* kFolderName = "vellorys-flash-player";

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Creates `path` 0700 when missing, then checks it.
bool EnsurePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateFolder(path);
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
    return {};
}

}  // namespace win
