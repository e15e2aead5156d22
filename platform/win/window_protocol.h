#pragma once
// Internal: the little line protocol between the window registry of one instance and the
// find/send calls of another, and the registry's in-process entry points.
//
//   sender:   "VFP-WIN/1 LIST\n"        receiver: "VFP-WIN/1 <count>\n" then per window
//                                                 "<id> <caption length>\n<caption bytes>"
//   sender:   "VFP-WIN/1 CLOSE <id>\n"  receiver: "DONE\n" after the close handler returned,
//                                                 "NONE\n" when no such window exists

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace win::detail {

constexpr const char* kProtocol = "VFP-WIN/1";
constexpr const char* kSocketPrefix = "win-";
constexpr const char* kSocketSuffix = ".sock";

// This process's own windows, in registration order, as (id, caption).
std::vector<std::pair<std::uint32_t, std::string>> LocalWindows();

// Runs the close handler of one of this process's windows; false when there is none.
bool LocalClose(std::uint32_t id);

}  // namespace win::detail
