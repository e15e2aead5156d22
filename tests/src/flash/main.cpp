// The control is a widget: the tests need an application object around them.
#include <gtest/gtest.h>

#include <QApplication>

#include "skip_exit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return vfptest::finish(RUN_ALL_TESTS());
}
