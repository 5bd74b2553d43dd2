// The encoder side of a conversion: PCM blocks written into the target file. Virtual
// operations are declared in slot order. The job calls Open, DoSetFormat, SetTagData, DoWrite
// for every block and once with 0 bytes at the end, then Close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/pcm_format.h"
#include "engine/tags/tag_record.h"

namespace velmo::engine {

class CEncoder {
 public:
  CEncoder() = default;
  // Concrete destructors call Close() first: the base cannot reach DoClose any more.
  virtual ~CEncoder() = default;
  CEncoder(const CEncoder&) = delete;
  CEncoder& operator=(const CEncoder&) = delete;

  // 0 = ready, -1 = failed, -2 = skipped (the existing target stays). Starts with
  // PrepareTarget(). `path` is a full UTF-8 path.
  virtual int DoOpen(const char* path) = 0;
  // 0 = configured, -1 = refused. `quality` is 0, 1, 2 or a custom value times 1000.
  virtual int DoSetFormat(const PcmFormat* format, uint32_t quality) = 0;
  // 0 = taken, -1 = not taken. The record stays valid until the encoder is closed.
  virtual int DoSetTagData(const tags::TagRecord* tags) = 0;
  // -1 = failed; anything else = success. Called once with 0 bytes at the end of the stream.
  virtual int32_t DoWrite(const void* buffer, uint32_t bytes) = 0;
  // 0 = finished, -1 = the target is not complete (it is then removed by the job).
  virtual int DoClose() = 0;

  // Closes first when open; reports "Error opening " + path (-1) or "Skipped " + path (-2).
  // `reportedPath`, when given, is the name the report uses instead of `path` (the job opens
  // encoders on a temporary name and reports the real one).
  int Open(const char* path, const char* reportedPath = nullptr);
  // -1 for no record or a closed encoder; fills an empty `encoder` field with the version.
  int SetTagData(tags::TagRecord* tags);
  // 0 when not open; otherwise the result of DoClose.
  int Close();

  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};

std::unique_ptr<CEncoder> CreateEncoder(uint32_t formatCode);

using EncoderMaker = std::unique_ptr<CEncoder> (*)();
bool RegisterEncoder(uint32_t formatCode, EncoderMaker maker);

// The steps every encoder's DoOpen starts with: the already-converted question for an existing
// target (true = skip it: DoOpen returns -2 and touches nothing), then the target's folder
// chain (names trimmed of leading and trailing spaces). Returns 0 to go on, -2 to skip.
int PrepareTarget(const char* path);

// Creates the folder chain of a target path (the part up to its last '/'), trimming leading
// and trailing spaces of every created name. Failures are silent: the encoder's own file
// creation then fails.
void CreateTargetFolders(const std::string& targetPath);

}  // namespace velmo::engine

#define VELMO_REGISTER_ENCODER(code, Class)                                              \
  namespace {                                                                            \
  const bool velmo_encoder_registered_##Class = ::velmo::engine::RegisterEncoder(       \
      code, []() -> std::unique_ptr<::velmo::engine::CEncoder> {                         \
        return std::make_unique<Class>();                                                \
      });                                                                                \
  }
