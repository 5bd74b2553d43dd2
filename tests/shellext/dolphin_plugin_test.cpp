// Dolphin's menu plugin, loaded the way Dolphin loads it: KIO's KFileItemActions finds it in
// the kf5/kfileitemaction folder of Qt's plugin path (pointed at the build tree), asks it for
// its actions for a selection of file items, and the test reads the submenu back and chooses
// entries, which reach a stand-in manager or a stand-in message program.
//
// This host is a Qt 5 program, as Dolphin is; it links nothing of Qt 6.
#include <gtest/gtest.h>

#include <KFileItem>
#include <KFileItemActions>
#include <KFileItemListProperties>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/shellext/standin.h"

namespace velmo::shellext {
namespace {

using namespace test_support;

constexpr char kSubmenu[] = "Convert audio file(s)...";

// A selection item: a local file of the test's selection folder, or any other URL.
struct Item {
  const char* name;
  bool local = true;
};

class DolphinPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No session bus for KIO to reach (or start): the address names a socket that is not there.
    const std::string bus = "unix:path=" + TestFolder() + "/no-session-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    // Dolphin's plugin folder of this build, ahead of the system's.
    setenv("QT_PLUGIN_PATH", VELMO_QT5_PLUGIN_DIR, 1);
    static int argc = 1;
    static char name[] = "dolphin_plugin_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    // A desktop icon theme holding our icon under its theme name, as an installation provides.
    const std::string icons = TestFolder() + "/icons/";
    fs::create_directories(icons + "hicolor/scalable/apps");
    std::ofstream(icons + "hicolor/index.theme")
        << "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
           "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    fs::copy_file(VELMO_PROGRAM_ICON, icons + "hicolor/scalable/apps/velmora.svg",
                  fs::copy_options::overwrite_existing);
    QIcon::setThemeSearchPaths({QString::fromStdString(icons)});
    QIcon::setThemeName(QStringLiteral("hicolor"));
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }

  void SetUp() override {
    root_ = TestFolder() + "/dolphin-selection/";
    fs::create_directories(root_ + "album");
    for (const char* file : {"a.mp3", "c.wav", "notes.txt", "caf\xE9.mp3"}) {
      std::ofstream(root_ + file) << "x";
    }
  }

  // A local item's URL percent-encodes the bytes of its path, as a file URL carries a name
  // that is not UTF-8.
  QUrl Url(const Item& item) const {
    if (!item.local) return QUrl(QString::fromUtf8(item.name));
    const QByteArray path = QByteArray::fromStdString(root_ + item.name);
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
  }

  // Builds the context menu for `items` through KIO, as Dolphin does; returns our submenu's
  // action (owned by `menu`'s plugins), or null when the plugin offered none.
  QAction* OurAction(const std::vector<Item>& items, QMenu& menu) {
    KFileItemList list;
    for (const Item& item : items) list.append(KFileItem(Url(item)));
    actions_ = std::make_unique<KFileItemActions>();
    actions_->setItemListProperties(KFileItemListProperties(list));
    actions_->addActionsTo(&menu, KFileItemActions::MenuActionSource::Plugins);
    for (QAction* action : menu.actions()) {
      if (action->text() == QLatin1String(kSubmenu)) return action;
    }
    return nullptr;
  }

  static QStringList Labels(const QAction& submenu) {
    QStringList labels;
    for (const QAction* entry : submenu.menu()->actions()) labels << entry->text();
    return labels;
  }

  static void Choose(const QAction& submenu, const QString& label) {
    for (QAction* entry : submenu.menu()->actions()) {
      if (entry->text() == label) return entry->trigger();
    }
    ADD_FAILURE() << "no entry " << label.toStdString();
  }

  std::string root_;
  std::unique_ptr<KFileItemActions> actions_;
  static inline QApplication* app_ = nullptr;
};

struct MenuCase {
  const char* name;
  std::vector<Item> items;
  QStringList offered;  // empty: no submenu
};

TEST_F(DolphinPluginTest, SubmenuOffersTheTargetsThatFitTheSelection) {
  const QStringList allButWav = {"Convert to MP3...", "Convert to WMA...", "Convert to OGG...",
                                 "Convert to APE (Lossless)...", "Convert to FLAC (Lossless)..."};
  const QStringList allButMp3 = {"Convert to WAV...", "Convert to WMA...", "Convert to OGG...",
                                 "Convert to APE (Lossless)...", "Convert to FLAC (Lossless)..."};
  const QStringList all = {"Convert to WAV...", "Convert to MP3...", "Convert to WMA...",
                           "Convert to OGG...", "Convert to APE (Lossless)...",
                           "Convert to FLAC (Lossless)..."};
  const MenuCase cases[] = {
      {"a WAV file", {{"c.wav"}}, allButWav},
      {"two MP3 files", {{"a.mp3"}, {"caf\xE9.mp3"}}, allButMp3},
      {"a folder", {{"album"}}, all},
      {"a WAV file and a folder", {{"c.wav"}, {"album"}}, all},
      {"a text file", {{"notes.txt"}}, {}},
      {"only an item in the trash", {{"trash:/x.wav", false}}, {}},
      {"only a network item", {{"sftp://host/music/x.wav", false}}, {}},
      {"an item in the trash and a local MP3", {{"trash:/x.wav", false}, {"a.mp3"}}, allButMp3},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    QMenu menu;
    const QAction* submenu = OurAction(c.items, menu);
    if (c.offered.isEmpty()) {
      EXPECT_EQ(submenu, nullptr);
      continue;
    }
    ASSERT_NE(submenu, nullptr);
    ASSERT_NE(submenu->menu(), nullptr);
    EXPECT_EQ(submenu->icon().name(), QStringLiteral("velmora"));
    EXPECT_FALSE(submenu->icon().isNull());
    EXPECT_EQ(Labels(*submenu), c.offered);
  }
}

TEST_F(DolphinPluginTest, ChoosingATargetHandsTheLocalPathsToTheManager) {
  StandIn manager("dolphin-flac");
  QMenu menu;
  const QAction* submenu =
      OurAction({{"c.wav"}, {"trash:/x.wav", false}, {"caf\xE9.mp3"}}, menu);
  ASSERT_NE(submenu, nullptr);
  Choose(*submenu, QStringLiteral("Convert to FLAC (Lossless)..."));
  const std::optional<std::string> bytes = manager.HandOff();
  ASSERT_TRUE(bytes);
  // The name that is not UTF-8 arrives with its byte 0xE9 as the unit U+DCE9.
  EXPECT_EQ(*bytes, Le("6\n" + root_ + "c.wav\n" + root_ + "caf") + std::string("\xE9\xDC", 2) +
                        Le(".mp3\n"));
}

TEST_F(DolphinPluginTest, AFailureReachesTheDesktopMessageBox) {
  StandIn installation("dolphin-message");
  MessageProgram program(installation);
  fs::remove(installation.folder() + "VelmoMgr");
  QMenu menu;
  const QAction* submenu = OurAction({{"a.mp3"}}, menu);
  ASSERT_NE(submenu, nullptr);
  Choose(*submenu, QStringLiteral("Convert to WAV..."));
  const std::string record = program.Record();
  EXPECT_EQ(record.substr(record.find('\n') + 1),
            "Velmora Audio Converter\nInternal error #1304: Create process failed\n");
}

}  // namespace
}  // namespace velmo::shellext
