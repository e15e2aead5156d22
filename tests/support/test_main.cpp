// The main of every test program without one of its own.
#include "skip_exit.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return vfptest::finish(RUN_ALL_TESTS());
}
