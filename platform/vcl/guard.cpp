#include "vcl/guard.h"

#include <cstdio>
#include <exception>

#include "vcl/application.h"

namespace vcl {

bool Guard(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
    if (Application) {
      Application->HandleCurrentException();
    } else {
      // No application object to show it: say so on stderr rather than lose it.
      try {
        throw;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
      }
    }
    return false;
  }
}

}  // namespace vcl
