// The options program offscreen: values read at start and written on OK in their fixed order,
// the first run's defaults, the enable rules, typed and picked folders, help topic 4, and the
// settings that cannot be opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings_keys.h"
#include "options/options_program.h"
#include "platform/registry.h"
#include "tests/common/qt_app.h"
#include "tests/common/scratch.h"

namespace fs = std::filesystem;

namespace velmo::options {
namespace {

// The section line that every hive file written here starts with, naming the converter's key.
const std::string kKeyLine = "[Software\\Tarnwick Development\\Velmo\\Converter]\n";

// A fresh user hive holding `values` (lines of the hive file), or no hive at all.
void SetUserHive(const std::optional<std::string>& values) {
  // The file is removed first so that no value from an earlier test survives; with nullopt no hive
  // exists at all, which is the first-run state.
  const std::string file = reg::HiveFile(reg::Hive::CurrentUser);
  fs::remove(file);
  if (values) velmo::testsupport::WriteText(file, kKeyLine + *values);
}
std::string UserHive() { return velmo::testsupport::ReadText(reg::HiveFile(reg::Hive::CurrentUser)); }

// The value lines of the user hive, in file order.
std::vector<std::string> ValueLines() {
  std::vector<std::string> lines;
  std::istringstream hive(UserHive());
  for (std::string line; std::getline(hive, line);) {
    // Only lines starting with a quote are values, so the key header and remark lines such as "; a
    // remark" are left out.
    if (!line.empty() && line[0] == '"') lines.push_back(line);
  }
  return lines;
}

template <typename T>
T* Control(QWidget& dialog, const char* id) {
  // Controls are found by object name, using the dialog's numeric ids as text. A missing control
  // is reported as a test failure, and null is returned.
  T* control = dialog.findChild<T*>(QString::fromLatin1(id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// Runs the program; `act` plays the user on the shown dialog and returns its result.
struct ProgramRun {
  // Error texts the program reported through its error hook, in order.
  std::vector<QString> errors;
  // How many times the dialog was shown; 0 means the program stopped before showing it.
  int dialogs = 0;
  // The same ProgramRun can be called several times, and dialogs and errors accumulate across
  // calls. programFolder defaults to a path that does not exist, so no help file is found beside
  // the program.
  void operator()(std::function<int(OptionsDialog&)> act, FolderPicker picker = {},
                  const std::string& programFolder = "/nonexistent") {
    test::TestApp();
    OptionsHooks hooks;
    // The exec hook shows the dialog before `act` drives it, and the value act returns becomes the
    // dialog's result.
    hooks.exec = [&](OptionsDialog& d) {
      ++dialogs;
      d.show();
      return act(d);
    };
    hooks.error = [&](const QString& text) { errors.push_back(text); };
    hooks.picker = std::move(picker);
    RunOptionsProgram(programFolder, hooks);
  }
};

// Button "1" is OK and "2" is Cancel; result() read after the click is what the program receives.
int PressOk(OptionsDialog& d) {
  Control<QPushButton>(d, "1")->click();
  return d.result();
}
int PressCancel(OptionsDialog& d) {
  Control<QPushButton>(d, "2")->click();
  return d.result();
}

TEST(OptionsProgram, FirstRunCreatesNineDefaultsAndShowsThem) {
  // With no hive at all, the first run must create the key.
  SetUserHive(std::nullopt);
  ProgramRun run;
  run([](OptionsDialog& d) {
    EXPECT_TRUE(Control<QRadioButton>(d, "1000")->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(d, "1010")->isChecked());   // keep sources
    EXPECT_TRUE(Control<QCheckBox>(d, "1006")->isChecked());   // beep
    EXPECT_EQ(Control<QComboBox>(d, "1005")->currentText(), QStringLiteral("Auto"));
    return PressCancel(d);
  });
  // The nine defaults below are stored even though Cancel was pressed.
  EXPECT_EQ(run.dialogs, 1);
  EXPECT_TRUE(run.errors.empty());
  // Nine values in this order; LimitCPU defaults to 3 while its check box is off.
  const std::vector<std::string> expected = {
      "\"TargetDirOn\"=dword:00000000", "\"TargetDir\"=\"\"",
      "\"KeepSourceOn\"=dword:00000001", "\"OpenFolderOn\"=dword:00000000",
      "\"LimitCPUOn\"=dword:00000000",   "\"LimitCPU\"=dword:00000003",
      "\"BeepOn\"=dword:00000001",       "\"ForceLameCBR\"=dword:00000000",
      "\"ShutdownWhenDone\"=dword:00000000"};
  EXPECT_EQ(ValueLines(), expected);
}

TEST(OptionsProgram, OkWritesThirteenValuesInOrderAsZeroOrOne) {
  // An existing key with nothing in it: the values appear in the order they are written.
  SetUserHive("");
  ProgramRun run;
  // OK with every value absent writes all thirteen: every number as 0 and TargetDir empty, in a
  // fixed order that differs from the first-run order.
  run(PressOk);
  const std::vector<std::string> order = {
      "\"TargetDirOn\"=dword:00000000", "\"TargetDir\"=\"\"",
      "\"LimitCPUOn\"=dword:00000000", "\"LimitCPU\"=dword:00000000",
      "\"BeepOn\"=dword:00000000", "\"KeepSourceOn\"=dword:00000000",
      "\"OpenFolderOn\"=dword:00000000", "\"ForceLameCBR\"=dword:00000000",
      "\"ForceWma9CBR\"=dword:00000000", "\"ShutdownWhenDone\"=dword:00000000",
      "\"SortByArtist\"=dword:00000000", "\"SortByAlbum\"=dword:00000000",
      "\"AllowReconvert\"=dword:00000000"};
  EXPECT_EQ(ValueLines(), order);

  // Non-zero numbers come back as 1; the list index stays as it was.
  std::string stored;
  const char* flags[] = {"TargetDirOn", "LimitCPUOn", "BeepOn", "KeepSourceOn", "OpenFolderOn",
                         "ForceLameCBR", "ForceWma9CBR", "ShutdownWhenDone", "SortByArtist",
                         "SortByAlbum", "AllowReconvert"};
  // Every flag is stored as 5 to show that any nonzero number reads as on.
  for (const char* f : flags) stored += "\"" + std::string(f) + "\"=dword:00000005\n";
  // LimitCPU 2 is an index into the list and must come back as 2, not 1.
  stored += "\"LimitCPU\"=dword:00000002\n\"TargetDir\"=\"/srv/out\"\n";
  SetUserHive(stored);
  run(PressOk);
  for (const char* f : flags) {
    EXPECT_EQ(reg::ReadNumber(reg::Hive::CurrentUser, settings::kConverterKey, f), 1u) << f;
  }
  EXPECT_EQ(reg::ReadNumber(reg::Hive::CurrentUser, settings::kConverterKey, "LimitCPU"), 2u);
  EXPECT_EQ(reg::ReadText(reg::Hive::CurrentUser, settings::kConverterKey, "TargetDir"), "/srv/out");
}

TEST(OptionsProgram, LimitOutsideTheListStoresMinusOne) {
  // LimitCPUOn is 1 so the list is enabled, and 7 matches no entry.
  SetUserHive("\"LimitCPUOn\"=dword:00000001\n\"LimitCPU\"=dword:00000007\n");
  ProgramRun run;
  run([](OptionsDialog& d) {
    // With no entry selected, the index is -1.
    EXPECT_EQ(Control<QComboBox>(d, "1005")->currentIndex(), -1);
    return PressOk(d);
  });
  // -1 stored as a 32-bit dword reads back as 0xFFFFFFFF.
  EXPECT_EQ(reg::ReadNumber(reg::Hive::CurrentUser, settings::kConverterKey, "LimitCPU"),
            0xFFFFFFFFu);
}

TEST(OptionsProgram, CancelWritesNothing) {
  // The remark line shows that even the hive's raw text must stay untouched.
  const std::string values = "\"BeepOn\"=dword:00000007\n; a remark\n";
  SetUserHive(values);
  const std::string before = UserHive();
  ProgramRun run;
  run([](OptionsDialog& d) {
    // The beep box is toggled first, so any write on Cancel would change BeepOn.
    Control<QCheckBox>(d, "1006")->click();
    return PressCancel(d);
  });
  // The second run closes with the close box instead of Cancel; neither run may write.
  run([](OptionsDialog& d) {
    d.close();  // the close box
    return d.result();
  });
  // The whole file is compared byte for byte, not just the values.
  EXPECT_EQ(UserHive(), before);
}

TEST(OptionsDialog, EnableRulesAndDisabledStatesKept) {
  SetUserHive("\"OpenFolderOn\"=dword:00000001\n\"AllowReconvert\"=dword:00000001\n");
  ProgramRun run;
  run([](OptionsDialog& d) {
    // These controls are enabled only while radio button 1001 is selected.
    const char* followTarget[] = {"1002", "1003", "1011", "1014"};
    for (const char* id : followTarget) EXPECT_FALSE(Control<QWidget>(d, id)->isEnabled()) << id;
    // 1005 follows check box 1004, which is off here.
    EXPECT_FALSE(Control<QWidget>(d, "1005")->isEnabled());
    Control<QRadioButton>(d, "1001")->click();
    for (const char* id : followTarget) EXPECT_TRUE(Control<QWidget>(d, id)->isEnabled()) << id;
    Control<QRadioButton>(d, "1000")->click();
    for (const char* id : followTarget) EXPECT_FALSE(Control<QWidget>(d, id)->isEnabled()) << id;
    // Toggling 1004 twice switches 1005 on and back off.
    Control<QCheckBox>(d, "1004")->click();
    EXPECT_TRUE(Control<QWidget>(d, "1005")->isEnabled());
    Control<QCheckBox>(d, "1004")->click();
    EXPECT_FALSE(Control<QWidget>(d, "1005")->isEnabled());
    return PressOk(d);
  });
  // Disabled check boxes keep their state, and it is written.
  EXPECT_EQ(reg::ReadNumber(reg::Hive::CurrentUser, settings::kConverterKey, "OpenFolderOn"), 1u);
  EXPECT_EQ(reg::ReadNumber(reg::Hive::CurrentUser, settings::kConverterKey, "AllowReconvert"), 1u);
}

TEST(OptionsDialog, TypedFoldersKeptExactlyPickedFoldersEndWithSlash) {
  SetUserHive("\"TargetDirOn\"=dword:00000001\n");
  ProgramRun run;
  // A trailing space and non-ASCII letters, which must be stored byte for byte.
  const std::string typed = "/home/ana/Müsik/Öut ";
  run([&](OptionsDialog& d) {
    Control<QLineEdit>(d, "1002")->setText(QString::fromUtf8(typed));
    return PressOk(d);
  });
  // 4096 is the longest text read back.
  EXPECT_EQ(reg::ReadText(reg::Hive::CurrentUser, settings::kConverterKey, "TargetDir", 4096), typed);

  // Each case gives the folder the picker returns and the text stored after OK. A trailing slash
  // is added unless the folder already ends in one, and an empty return leaves the typed text.
  const struct { const char* picked; const char* text; } cases[] = {
      {"/srv/music", "/srv/music/"}, {"/", "/"}, {"/srv/ä b/", "/srv/ä b/"},
      {"", "/home/ana/Müsik/Öut "}};  // cancelled: unchanged
  for (const auto& c : cases) {
    QString seen;
    run([&](OptionsDialog& d) {
      Control<QPushButton>(d, "1003")->click();
      return PressOk(d);
    }, [&](QWidget*, const QString& current) {
      seen = current;
      return QString::fromUtf8(c.picked);
    });
    EXPECT_EQ(seen, QString::fromUtf8(typed)) << "the picker starts at the current text";
    EXPECT_EQ(reg::ReadText(reg::Hive::CurrentUser, settings::kConverterKey, "TargetDir", 4096),
              std::string(c.text)) << c.picked;
    // Put the typed folder back for the next case.
    auto key = reg::Key::Open(reg::Hive::CurrentUser, settings::kConverterKey, reg::Access::ReadWrite);
    // A direct key write, so every case starts from the same typed text.
    key->WriteText("TargetDir", typed);
  }
}

TEST(OptionsProgram, SettingsThatCannotBeOpenedAreReported) {
  // A regular file inside this folder will stand where the hive's folder would have to be.
  const fs::path folder = fs::path(std::getenv("VELMO_TEST_TMP")) / "blocked";
  fs::create_directories(folder);
  velmo::testsupport::WriteText(folder / "file", "x");
  const std::string saved = std::getenv("VELMO_USER_HIVE");
  // The hive path lies under a regular file, so it can be neither read nor created.
  setenv("VELMO_USER_HIVE", (folder / "file" / "user.reg").c_str(), 1);
  ProgramRun run;
  run(PressOk);
  // The variable is restored before the checks so that later tests use the normal hive.
  setenv("VELMO_USER_HIVE", saved.c_str(), 1);
  // The program reports exactly one error and never shows the dialog.
  EXPECT_EQ(run.dialogs, 0);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0], QStringLiteral("Cannot access registry"));
  // The blocking file stays as it was.
  EXPECT_EQ(velmo::testsupport::ReadText(folder / "file"), "x");
}

TEST(OptionsProgram, HelpOpensTopicFourFromF1AndTheButton) {
  const fs::path folder = fs::path(std::getenv("VELMO_TEST_TMP")) / "help";
  fs::create_directories(folder);
  // VelmoHelp.html in the program folder is the help file used when HelpFile is absent.
  velmo::testsupport::WriteText(folder / "VelmoHelp.html", "<html></html>");
  velmo::testsupport::WriteText(folder / "other.html", "<html></html>");
  const fs::path openLog = std::getenv("VELMO_OPEN_LOG");
  const std::string machine = reg::HiveFile(reg::Hive::LocalMachine);
  const std::string savedMachine = velmo::testsupport::ReadText(machine);
  // Each case pairs the machine hive text with the target the open log must show, with #topic4
  // appended.
  const struct { const char* machineHive; std::string opened; } cases[] = {
      // HelpFile absent: the program's own folder.
      {"", (folder / "VelmoHelp.html").string() + "#topic4"},
      {"\"HelpFile\"=\"OTHER\"\n", (folder / "other.html").string() + "#topic4"},
  };
  for (const auto& c : cases) {
    std::string hive = c.machineHive;
    // OTHER is replaced by the absolute path of other.html; 5 is the length of "OTHER".
    if (const auto at = hive.find("OTHER"); at != std::string::npos) {
      hive.replace(at, 5, (folder / "other.html").string());
    }
    velmo::testsupport::WriteText(machine, kKeyLine + hive);
    // Removing the log first means only this run's opens are seen.
    fs::remove(openLog);
    SetUserHive("");
    ProgramRun run;
    run([](OptionsDialog& d) {
      Control<QPushButton>(d, "1008")->click();
      QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
      QApplication::sendEvent(&d, &f1);
      // The button and F1 each open the help once.
      return PressCancel(d);
    }, {}, folder.string());
    // So the log holds the same target twice, one line each.
    EXPECT_EQ(velmo::testsupport::ReadText(openLog), c.opened + "\n" + c.opened + "\n");
  }
  // No help file at all: nothing happens.
  velmo::testsupport::WriteText(machine, kKeyLine);
  fs::remove(openLog);
  ProgramRun run;
  run([](OptionsDialog& d) {
    Control<QPushButton>(d, "1008")->click();
    return PressCancel(d);
  });
  // With nothing opened, the log is never created.
  EXPECT_FALSE(fs::exists(openLog));
  // The machine hive is put back as it was before the test.
  velmo::testsupport::WriteText(machine, savedMachine);
}

}  // namespace
}  // namespace velmo::options
