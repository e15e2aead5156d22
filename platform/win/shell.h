#pragma once
// Shell open stand-in: the "open" verb on a web address, a "mailto:" address or a file,
// carried out by the desktop's URL handler (xdg-open). The target is passed as one argument
// of a directly started program: no shell ever reads it.

#include "win/types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win {

constexpr int SW_SHOWNORMAL = 1;
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;

// Runs the "open" verb (nullptr counts as "open"; other verbs give SE_ERR_NOASSOC) on
// `file`. `parameters` and `directory` are not used by "open" on a document or address.
// Returns a value greater than 32 when the handler was started; SE_ERR_FNF for an empty
// target or one that starts with '-' (it would read as an option of the handler);
// SE_ERR_NOASSOC when the handler could not be started.
std::intptr_t ShellExecuteA(const void* owner, const char* operation, const char* file,
                            const char* parameters, const char* directory, int showCmd);

// Test seam: instead of starting a program, ShellExecuteA calls the launcher with the
// program and its argument list; its result says whether the start succeeded. An empty
// function restores the real launcher.
using ShellLauncher =
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;
void SetShellLauncherForTesting(ShellLauncher launcher);

}  // namespace win
