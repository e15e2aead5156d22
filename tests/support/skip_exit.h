#pragma once
// CTest counts a program as skipped (not passed) when it exits with this code.
#include <gtest/gtest.h>

namespace vfptest {

inline constexpr int kSkipExitCode = 77;

// RUN_ALL_TESTS' result, turned into the skip code when nothing failed but something skipped.
inline int finish(int runResult) {
  if (runResult != 0) return runResult;
  return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? kSkipExitCode : 0;
}

}  // namespace vfptest
