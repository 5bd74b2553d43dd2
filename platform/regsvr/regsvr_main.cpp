// velmo-regsvr [-u] [-s] LIBRARY
// Loads a component library and calls its DllRegisterServer (or, with -u, DllUnregisterServer).
// Without -s it says on standard output that the call succeeded, or on standard error why it
// failed. Exit status: 0 success, 1 usage, 2 library cannot be loaded, 3 entry point missing,
// 4 the call failed.
#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com.h"
#include "platform/shared_library.h"

namespace {

constexpr int kUsage = 1;
constexpr int kNotLoaded = 2;
constexpr int kNoEntryPoint = 3;
constexpr int kCallFailed = 4;

void Usage() { std::fprintf(stderr, "usage: velmo-regsvr [-u] [-s] LIBRARY\n"); }

// The library's absolute path: the server records where it lives from its own loaded path.
std::string AbsolutePath(const char* argument) {
  char resolved[PATH_MAX];
  if (realpath(argument, resolved) != nullptr) return resolved;
  return argument;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  const char* library = nullptr;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!optionsDone && std::strcmp(a, "--") == 0) {
      optionsDone = true;
    } else if (!optionsDone && std::strcmp(a, "-u") == 0) {
      unregister = true;
    } else if (!optionsDone && std::strcmp(a, "-s") == 0) {
      silent = true;
    } else if (!optionsDone && a[0] == '-' && a[1] != '\0') {
      std::fprintf(stderr, "velmo-regsvr: unknown option %s\n", a);
      Usage();
      return kUsage;
    } else if (library == nullptr) {
      library = a;
    } else {
      Usage();
      return kUsage;
    }
  }
  if (library == nullptr) {
    Usage();
    return kUsage;
  }

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const std::string path = AbsolutePath(library);
  // The library stays loaded until the program ends.
  velmo::platform::SharedLibrary server = velmo::platform::SharedLibrary::Open(path);
  if (!server.IsLoaded()) {
    if (!silent) {
      const std::string why = velmo::platform::SharedLibrary::LastError();
      std::fprintf(stderr, "velmo-regsvr: cannot load %s: %s\n", path.c_str(),
                   why.empty() ? "unknown error" : why.c_str());
    }
    return kNotLoaded;
  }
  const auto call = server.Function<velmo::com::DllRegisterServerFn>(entry);
  server.KeepLoaded();
  if (call == nullptr) {
    if (!silent) {
      std::fprintf(stderr, "velmo-regsvr: %s has no entry point %s\n", path.c_str(), entry);
    }
    return kNoEntryPoint;
  }
  velmo::com::HRESULT hr = velmo::com::E_UNEXPECTED;
  try {
    hr = call();
  } catch (...) {
    // A server must not throw across its exports; report it as the failure it is.
  }
  if (velmo::com::FAILED(hr)) {
    if (!silent) {
      std::fprintf(stderr, "velmo-regsvr: %s in %s failed with 0x%08X\n", entry, path.c_str(),
                   static_cast<unsigned>(hr));
    }
    return kCallFailed;
  }
  if (!silent) std::printf("velmo-regsvr: %s in %s succeeded.\n", entry, path.c_str());
  return 0;
}
