// The engine tests' view of the shared test support: scratch folders, WAV files, hive values
// and the scripted stand-in for the engine's windows.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/common/engine_harness.h"
#include "tests/common/scratch.h"
#include "tests/common/signals.h"
#include "tests/common/wav_file.h"

namespace velmo::testing {

namespace fs = std::filesystem;

using testsupport::ClearUserSettings;
using testsupport::MakeWave;
using testsupport::ReadBytes;
using testsupport::RunJobBatch;
using testsupport::ScopedScriptedUI;
using testsupport::ScratchDir;
using testsupport::ScriptedUI;
using testsupport::SetUserNumber;
using testsupport::SetUserText;
using testsupport::SinePcm16;
using testsupport::WriteBytes;
using testsupport::WriteSineWav;

// Waits (up to `ms` milliseconds) until a partial target is being written in `folder`: the
// moment to interrupt a conversion in the middle of a file.
inline bool WaitForPartialTarget(const fs::path& folder, int ms = 5000) {
  for (int i = 0; i < ms; ++i) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().filename().string().find(".velmo-partial-") != std::string::npos) return true;
    }
    usleep(1000);
  }
  return false;
}

}  // namespace velmo::testing
