#pragma once
// The private per-user folder where running instances meet (mutex lock files, window
// sockets).

#include <string>

namespace win {

// $XDG_RUNTIME_DIR/vellorys-flash-player/ when XDG_RUNTIME_DIR is an absolute folder owned
// by this user with no access for others; otherwise <temp>/vellorys-flash-player-<uid>/
// ($TMPDIR, else /tmp). The folder is created 0700 when missing. A folder that is a symlink,
// is owned by another user or is open to group or others is refused. When the one in the
// temporary folder is refused (another user may have made it first), the user's own
// $XDG_CACHE_HOME/vellorys-flash-player/run-<host>/ (default ~/.cache/...) is used instead;
// "" only when that fails too. With a trailing '/'.
std::string RuntimeFolder();

// Checks one existing folder the same way (real folder, owned by the effective user, mode
// without group/other bits).
bool IsPrivateFolder(const std::string& path);

}  // namespace win
