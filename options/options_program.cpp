/*
 * Runs the options program: it finds the help file and opens the current user's converter settings
 * key. It then shows the dialog over the values read from that key and writes them back when the
 * dialog is accepted. Empty hooks fall back to QDialog::exec, a "Configure" error box and the
 * dialog's own folder picker.
 */
#include "options/options_program.h"

#include <QMessageBox>
#include <filesystem>
#include <optional>

#include "common/settings_keys.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "setup/default_settings.h"

namespace velmo::options {

std::string HelpFilePath(const std::string& programFolder) {
  // A HelpFile text in the machine hive wins; otherwise a slash is added when needed, e.g.
  // "/opt/velmo" gives "/opt/velmo/VelmoHelp.html".
  if (auto file = reg::ReadText(reg::Hive::LocalMachine, settings::kConverterKey,
                                settings::kHelpFile, settings::kTextBufferBytes)) {
    return *file;
  }
  std::string folder = programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "VelmoHelp.html";
}

void OpenOptionsHelp(const std::string& helpFile) {
  std::error_code ec;
  // An empty path, or one that is not a regular file, opens nothing.
  if (helpFile.empty() || !std::filesystem::is_regular_file(helpFile, ec)) return;
  platform::OpenWithDesktop(helpFile + "#topic4");
}

namespace {

std::optional<reg::Key> OpenUserSettings() {
  return reg::Key::Open(reg::Hive::CurrentUser, settings::kConverterKey, reg::Access::ReadWrite);
}

void ShowErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Configure"), text, QMessageBox::Ok);
  box.exec();
}

}  // namespace

int RunOptionsProgram(const std::string& programFolder, const OptionsHooks& hooks) {
  const auto error = hooks.error ? hooks.error : std::function<void(const QString&)>(&ShowErrorBox);
  const std::string helpFile = HelpFilePath(programFolder);

  auto key = OpenUserSettings();
  // A missing key is created by applying the defaults, leaving slider positions alone, and is then
  // opened again. If it still fails, the defaults are applied once more, the error is shown and 0
  // is returned.
  if (!key) {
    setup::ApplyDefaultSettings(setup::SliderPositions::Leave);
    key = OpenUserSettings();
  }
  if (!key) {
    setup::ApplyDefaultSettings(setup::SliderPositions::Leave);
    error(QString::fromLatin1(kCannotAccessRegistry));
    return 0;
  }

  OptionsDialog dialog(ReadOptions(*key), [helpFile] { OpenOptionsHelp(helpFile); }, hooks.picker);
  const int result = hooks.exec ? hooks.exec(dialog) : dialog.exec();
  // The user must learn when the choices could not be kept (a read-only settings file).
  if (result == QDialog::Accepted && !WriteOptions(*key, dialog.values())) {
    error(QString::fromLatin1(kCannotAccessRegistry));
  }
  return 0;
}

}  // namespace velmo::options
