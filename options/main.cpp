// VelmoCfg: the options dialog over the user's converter settings.
#include <QApplication>
#include <filesystem>
#include <system_error>

#include "options/options_program.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return velmo::options::RunOptionsProgram(ec ? std::string() : self.parent_path().string());
}
