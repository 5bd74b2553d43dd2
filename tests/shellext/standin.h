// What the file-manager extension's tests share: a temporary folder of the test, the
// installation folder (AppPath) pointed at a stand-in manager and message program, and the
// records those stand-ins leave.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

#include "common/settings_keys.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "shellext/desktop_message_sink.h"

namespace velmo::shellext::test_support {

namespace fs = std::filesystem;

inline std::string TestFolder() {
  const char* tmp = std::getenv("VELMO_TEST_TMP");
  return tmp ? tmp : "/tmp";
}

inline void SetAppPath(const std::string& folder) {
  auto key = reg::Key::Create(reg::Hive::LocalMachine, settings::kConverterKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteText(settings::kAppPath, folder));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// UTF-16LE bytes of ASCII or UTF-8 text.
inline std::string Le(std::string_view text) {
  std::string out;
  const std::u16string wide = text::Utf8ToUtf16Lossy(text);
  for (char16_t u : wide) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// A new folder holding the stand-in manager as "VelmoMgr", recorded as AppPath (without its
// trailing slash, which the extension adds). Each stand-in has a folder of its own: an earlier
// one may still be running.
class StandIn {
 public:
  explicit StandIn(const std::string& name)
      : folder_(TestFolder() + "/" + name + std::to_string(++count_) + "/") {
    fs::create_directories(folder_);
    fs::copy_file(VELMO_STANDIN_MANAGER, folder_ + "VelmoMgr");
    SetAppPath(folder_.substr(0, folder_.size() - 1));
  }
  // The bytes the manager received, once it has read its whole input.
  std::optional<std::string> HandOff() const {
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(folder_ + "handoff.bin")) return ReadFile(folder_ + "handoff.bin");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  std::string Descriptors() const { return ReadFile(folder_ + "fds.txt"); }
  const std::string& folder() const { return folder_; }

 private:
  static inline int count_ = 0;
  std::string folder_;
};

// The stand-in message program next to a stand-in manager: what it was started with, and
// whether it still runs.
class MessageProgram {
 public:
  explicit MessageProgram(const StandIn& installation) : folder_(installation.folder()) {
    fs::copy_file(VELMO_STANDIN_MESSAGE, folder_ + kMessageProgram);
  }
  ~MessageProgram() { Release(); }
  // Its process id, caption and text, one a line, once it has started; empty when it never did.
  std::string Record() const {
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(folder_ + "message.txt")) return ReadFile(folder_ + "message.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  void Release() const { std::ofstream(folder_ + "release"); }

 private:
  std::string folder_;
};

inline bool ProcessGone(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (!fs::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace velmo::shellext::test_support
