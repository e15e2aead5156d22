#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Every end-to-end program talks to its processes through Qt: one core application for the
// whole run.
class QtCore : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "e2e";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtCore);

}  // namespace
