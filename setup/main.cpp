// VelmoIni: makes sure the user's settings exist and the converter engine can be created,
// starting its registration again when it cannot. Shows nothing; reports by its exit code.
#include <filesystem>
#include <system_error>

#include "setup/setup_check.h"

int main() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return velmo::setup::RunSetupCheck(ec ? std::string() : self.parent_path().string());
}
