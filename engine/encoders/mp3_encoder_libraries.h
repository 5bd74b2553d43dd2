// Run-time binding of the MP3 writer's two libraries. The LAME-style library (the machine
// hive's MP3Encoder path) is bound once per process. The GOGO library is looked up by the
// default library search, then the GOGO_DLL key's INSTPATH, then AppPath + "libgogo.so", and
// is unloaded after each encoding so the next file binds it anew.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "codecs/gogo/gogo_api.h"
#include "codecs/lame/lame_enc_api.h"
#include "platform/shared_library.h"

namespace velmo::engine {

struct LameFunctions {
  BeInitStreamFn initStream = nullptr;
  BeEncodeChunkFn encodeChunk = nullptr;
  BeDeinitStreamFn deinitStream = nullptr;
  BeCloseStreamFn closeStream = nullptr;
  BeVersionFn version = nullptr;
  BeWriteVBRHeaderFn writeVbrHeader = nullptr;
  // Optional: the float entry that carries samples wider than 16 bits.
  BeEncodeChunkFloatS16NIFn encodeChunkFloat = nullptr;
};

// The bound LAME-style library; nullopt when it cannot be bound (tried again next time).
std::optional<LameFunctions> BindLameLibrary();

struct GogoFunctions {
  MPGE_initializeWorkFn initializeWork = nullptr;
  MPGE_setConfigureFn setConfigure = nullptr;
  MPGE_getConfigureFn getConfigure = nullptr;
  MPGE_detectConfigureFn detectConfigure = nullptr;
  MPGE_processFrameFn processFrame = nullptr;
  MPGE_closeCoderFn closeCoder = nullptr;
  MPGE_endCoderFn endCoder = nullptr;
  MPGE_getVersionFn getVersion = nullptr;
  MPGE_getUnitStatesFn getUnitStates = nullptr;
  MPGE_processTrackFn processTrack = nullptr;  // optional
};

// Loads the GOGO library when none is loaded, looks up its entry points and starts its work
// (MPGE_initializeWork). nullopt when it cannot be found, lacks an entry point (it is then
// unloaded) or refuses to start.
std::optional<GogoFunctions> BindGogoLibrary();

// The GOGO search for a library file name: the default library search, then the INSTPATH
// value of the GOGO_DLL key (the library's full path), then AppPath + the file name. The
// loaded library, or one that is not loaded.
platform::SharedLibrary FindGogoLibrary(const std::string& fileName);

// Unloads the GOGO library after an encoding has ended.
void UnloadGogoLibrary();

// Calls into the MP3 libraries that files converted at the same time must not make together.
// libmp3lame fills process-wide tables while it sets a stream up, and the LAME-style library
// keeps the information frame of the stream closed last for the header writer: stream set-up,
// and stream close with its header write, hold the first lock. The GOGO library holds one
// encoding per process (its configuration and input are process-wide): a GOGO encoding holds
// the second lock from its open to its end, so GOGO targets are written one at a time.
std::mutex& LameStreamLock();
std::mutex& GogoEncodingLock();

}  // namespace velmo::engine
