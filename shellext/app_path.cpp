/*
 * Looks up the recorded installation folder and returns it with a trailing slash, or empty.
 */
#include "shellext/app_path.h"

#include "common/settings_keys.h"
#include "platform/registry.h"

namespace velmo::shellext {

std::string AppPath() {
  std::string folder;
  const auto key = reg::Key::Open(reg::Hive::LocalMachine, settings::kConverterKey);
  if (!key || !key->ReadText(settings::kAppPath, folder, settings::kTextBufferBytes)) return {};
  // An empty recorded value stays empty rather than becoming "/".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace velmo::shellext
