// Shared set-up of the hive tests: each test gets hive files of its own in a fresh folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/scratch.h"

namespace velmo::testing {

inline std::string ScratchFolder() { return testsupport::MakeScratchFolder("case"); }

inline std::string ReadAll(const std::string& path) { return testsupport::ReadText(path); }

inline void WriteAll(const std::string& path, const std::string& text) {
  testsupport::WriteText(path, text);
}

// Points all three hives at files in a folder of the test's own.
class HiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ScratchFolder();
    user_ = folder_ + "/user.reg";
    machine_ = folder_ + "/machine.reg";
    classes_ = folder_ + "/classes.reg";
    setenv("VELMO_USER_HIVE", user_.c_str(), 1);
    setenv("VELMO_MACHINE_HIVE", machine_.c_str(), 1);
    setenv("VELMO_CLASSES_HIVE", classes_.c_str(), 1);
  }

  std::string folder_, user_, machine_, classes_;
};

}  // namespace velmo::testing
