#pragma once
// Tests that need an outside tool (Xvfb, ffmpeg, haxe, a sound server...) skip without it on a
// developer's machine. Under CI=true the test command has installed every tool, so a missing one
// means a broken set-up and fails the test instead of passing it by.
#include <gtest/gtest.h>

namespace vfptest {
bool underCi();
}

#define VFP_NEED_TOOL(present, message)                            \
  do {                                                             \
    if (!(present)) {                                              \
      if (::vfptest::underCi()) {                                  \
        FAIL() << "needed under CI=true but missing: " << message; \
      } else {                                                     \
        GTEST_SKIP() << message;                                   \
      }                                                            \
    }                                                              \
  } while (0)
