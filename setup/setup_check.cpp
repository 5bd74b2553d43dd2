#include "setup/setup_check.h"

#include "common/settings_keys.h"
#include "engine/core/velmo_converter.h"
#include "platform/com.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "setup/default_settings.h"

namespace velmo::setup {
namespace {

bool UserSettingsOpen() {
  return reg::Key::Open(reg::Hive::CurrentUser, settings::kConverterKey, reg::Access::ReadWrite)
      .has_value();
}

// Creating the object proves that the engine's component registration works; it is released
// at once without being used.
bool EngineCanBeCreated() {
  com::ComApartment apartment;
  if (com::FAILED(apartment.result())) return false;
  com::ComPtr<IVelmoConverter> converter;
  const com::HRESULT hr = com::CoCreateInstance(CLSID_VelmoConverter, nullptr,
                                                com::CLSCTX_INPROC_SERVER, IID_IVelmoConverter,
                                                converter.put_void());
  return com::SUCCEEDED(hr) && converter;
}

}  // namespace

int RunSetupCheck(const std::string& programFolder) {
  // The defaults are applied at most once, and only when the key itself is missing: an
  // existing key is never touched, whatever values it lacks.
  if (!UserSettingsOpen()) {
    ApplyDefaultSettings(SliderPositions::Include);
    if (!UserSettingsOpen()) return kExitFailed;
  }

  if (EngineCanBeCreated()) return kExitOk;

  const auto appPath = reg::ReadText(reg::Hive::LocalMachine, settings::kConverterKey,
                                     settings::kAppPath, 256);
  if (!appPath) return kExitFailed;
  // AppPath ends with its separator; none is inserted (as every reader of AppPath does).
  std::string folder = programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  platform::SpawnDetached(folder + kRegistrationProgram, {"-s", *appPath + kEngineLibrary});
  return kExitOk;
}

}  // namespace velmo::setup
