// One application object for every test of the program (Qt allows one per process).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "vcl/application.h"

namespace vcl_test {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char arg0[] = "tests";
    static char* argv[] = {arg0, nullptr};
    app_ = std::make_unique<vcl::TApplication>(argc, argv);
    vcl::Application->SetTitle("Vellory's Flash Player");
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<vcl::TApplication> app_;
};

// Registered once per program (inline variable: one instance across translation units).
inline ::testing::Environment* const kAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace vcl_test
