// The GLib-family adapters, each loaded the way its file manager loads it: Thunar's through
// thunarx's own provider factory, the others into a GTypeModule host like their file
// managers' module loaders. Selections are stand-in file-info objects over GFile locations;
// the menus are read back through the file manager's extension library, and an activation
// must reach a stand-in manager with the hand-off bytes.
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>
#include <gtest/gtest.h>

#ifdef VELMO_THUNAR_ADAPTER
#define VELMO_THUNARX_PROVIDER_MODULE
#include "shellext/adapters/thunarx_headers.h"
#endif
#ifdef VELMO_NAUTILUS_ADAPTER
#include "shellext/adapters/nautilus_headers.h"
#endif
#ifdef VELMO_NEMO_ADAPTER
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>
#include <libnemo-extension/nemo-name-and-desc-provider.h>
#endif
#ifdef VELMO_CAJA_ADAPTER
#include <libcaja-extension/caja-file-info.h>
#include <libcaja-extension/caja-menu-provider.h>
#include <libcaja-extension/caja-menu.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/shellext/standin.h"

namespace {

namespace fs = std::filesystem;
using namespace velmo;
using shellext::test_support::MessageProgram;
using shellext::test_support::StandIn;
using shellext::test_support::TestFolder;

// ---- Stand-in file-info objects -------------------------------------------------------------

// A file manager's file-info object: it knows only its location, which is all an adapter asks.
struct StandinInfo {
  GObject parent;
  GFile* location;
};
struct StandinInfoClass {
  GObjectClass parent;
};

GFile* StandinLocation(gpointer info) {
  return G_FILE(g_object_ref(static_cast<StandinInfo*>(info)->location));
}

void StandinFinalize(GObject* object) {
  g_object_unref(reinterpret_cast<StandinInfo*>(object)->location);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

// Gives the stand-in type one file manager's file-info interface (`Iface`, over `Info`).
template <class Iface, class Info>
void AddFileInfoInterface(GType type, GType interfaceType) {
  static const GInterfaceInfo info{
      [](gpointer iface, gpointer) {
        static_cast<Iface*>(iface)->get_location = [](Info* file) {
          return StandinLocation(file);
        };
      },
      nullptr, nullptr};
  g_type_add_interface_static(type, interfaceType, &info);
}

// Gives the stand-in the file-info interface of every file manager built here.
void AddFileInfoInterfaces([[maybe_unused]] GType type) {
#ifdef VELMO_THUNAR_ADAPTER
  AddFileInfoInterface<ThunarxFileInfoIface, ThunarxFileInfo>(type, THUNARX_TYPE_FILE_INFO);
#endif
#ifdef VELMO_NAUTILUS_ADAPTER
  AddFileInfoInterface<NautilusFileInfoInterface, NautilusFileInfo>(type,
                                                                    NAUTILUS_TYPE_FILE_INFO);
#endif
#ifdef VELMO_NEMO_ADAPTER
  AddFileInfoInterface<NemoFileInfoInterface, NemoFileInfo>(type, NEMO_TYPE_FILE_INFO);
#endif
#ifdef VELMO_CAJA_ADAPTER
  AddFileInfoInterface<CajaFileInfoIface, CajaFileInfo>(type, CAJA_TYPE_FILE_INFO);
#endif
}

GType StandinInfoType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(StandinInfoClass);
    info.class_init = [](gpointer klass, gpointer) {
      G_OBJECT_CLASS(klass)->finalize = StandinFinalize;
    };
    info.instance_size = sizeof(StandinInfo);
    const GType t = g_type_register_static(G_TYPE_OBJECT, "VelmoStandinFileInfo", &info,
                                           GTypeFlags{});
    AddFileInfoInterfaces(t);
    return t;
  }();
  return type;
}

// A selection of stand-in file infos, by local path (the file system's bytes) or by URI.
class Selection {
 public:
  Selection& Path(const std::string& path) { return Add(g_file_new_for_path(path.c_str())); }
  Selection& Uri(const char* uri) { return Add(g_file_new_for_uri(uri)); }
  GList* list() const { return list_; }
  ~Selection() { g_list_free_full(list_, g_object_unref); }

 private:
  Selection& Add(GFile* location) {
    auto* info = static_cast<StandinInfo*>(g_object_new(StandinInfoType(), nullptr));
    info->location = location;
    list_ = g_list_append(list_, info);
    return *this;
  }
  GList* list_ = nullptr;
};

// ---- The file managers ------------------------------------------------------------------------

// What the test needs of one file manager: how it loads the adapter and asks for the menu, and
// how its menu objects are read back.
struct FileManager {
  const char* name;
  const char* module;          // the built adapter
  const char* tipProperty;     // the menu item's tooltip property
  GObject* (*loadProvider)(const char* module);
  GList* (*fileItems)(GObject* provider, GList* files);
  GList* (*submenuItems)(GObject* item);  // the item's submenu entries, each referenced
};

#ifdef VELMO_THUNAR_ADAPTER
// Thunar's own module object loads the adapter. It looks only in Thunar's extension folder
// (Debian's thunarx ignores THUNARX_DIRS), so the build tree's module is named relative to it.
GObject* LoadThunarProvider(const char* module) {
  const std::string name = fs::path(module).lexically_relative(VELMO_THUNARX_FOLDER).string();
  ThunarxProviderModule* plugin = thunarx_provider_module_new(name.c_str());
  // Kept for the whole run, as Thunar keeps its modules.
  if (!g_type_module_use(G_TYPE_MODULE(plugin))) return nullptr;
  const GType* types = nullptr;
  gint count = 0;
  thunarx_provider_module_list_types(plugin, &types, &count);
  EXPECT_EQ(count, 1);
  if (count < 1 || !g_type_is_a(types[0], THUNARX_TYPE_MENU_PROVIDER)) return nullptr;
  return G_OBJECT(g_object_new(types[0], nullptr));
}

GList* ThunarFileItems(GObject* provider, GList* files) {
  // Thunar passes its window; the adapter does not use it, and a test host has none to give.
  return THUNARX_MENU_PROVIDER_GET_IFACE(provider)->get_file_menu_items(
      THUNARX_MENU_PROVIDER(provider), nullptr, files);
}

#endif

// The module loader of Nautilus, Nemo and Caja: a GTypeModule that opens the extension and
// calls its <prefix>_module_initialize, _list_types and _shutdown.
struct HostModule {
  GTypeModule parent;
  const char* path;
  const char* prefix;
  GModule* library;
};
struct HostModuleClass {
  GTypeModuleClass parent;
};

template <class Function>
Function EntryPoint(HostModule* host, const char* name) {
  gpointer symbol = nullptr;
  const std::string full = std::string(host->prefix) + "_module_" + name;
  if (!g_module_symbol(host->library, full.c_str(), &symbol)) return nullptr;
  return reinterpret_cast<Function>(symbol);
}

gboolean LoadHostModule(GTypeModule* module) {
  auto* host = reinterpret_cast<HostModule*>(module);
  host->library = g_module_open(host->path, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (host->library == nullptr) return FALSE;
  auto initialize = EntryPoint<void (*)(GTypeModule*)>(host, "initialize");
  if (initialize == nullptr) return FALSE;
  initialize(module);
  return TRUE;
}

void UnloadHostModule(GTypeModule* module) {
  auto* host = reinterpret_cast<HostModule*>(module);
  if (auto shutdown = EntryPoint<void (*)()>(host, "shutdown")) shutdown();
  g_module_close(host->library);
}

GType HostModuleType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(HostModuleClass);
    info.class_init = [](gpointer klass, gpointer) {
      G_TYPE_MODULE_CLASS(klass)->load = LoadHostModule;
      G_TYPE_MODULE_CLASS(klass)->unload = UnloadHostModule;
    };
    info.instance_size = sizeof(HostModule);
    return g_type_register_static(G_TYPE_TYPE_MODULE, "VelmoHostModule", &info, GTypeFlags{});
  }();
  return type;
}

// Loads `module` as a file manager of the `prefix` family does and makes its provider of
// `providerInterface`. The module stays in use for the whole run, as in the file manager.
GObject* LoadModuleProvider(const char* module, const char* prefix, GType providerInterface) {
  auto* host = static_cast<HostModule*>(g_object_new(HostModuleType(), nullptr));
  host->path = module;
  host->prefix = prefix;
  g_type_module_set_name(G_TYPE_MODULE(host), module);
  if (!g_type_module_use(G_TYPE_MODULE(host))) return nullptr;
  auto listTypes = EntryPoint<void (*)(const GType**, int*)>(host, "list_types");
  if (listTypes == nullptr) return nullptr;
  const GType* types = nullptr;
  int count = 0;
  listTypes(&types, &count);
  EXPECT_EQ(count, 1);
  if (count < 1 || !g_type_is_a(types[0], providerInterface)) return nullptr;
  return G_OBJECT(g_object_new(types[0], nullptr));
}

// The entries of a menu item's submenu ("menu" in all four libraries), each referenced.
template <class Menu, GList* (*ItemsOf)(Menu*)>
GList* SubmenuItems(GObject* item) {
  GObject* menu = nullptr;
  g_object_get(item, "menu", &menu, nullptr);
  if (menu == nullptr) return nullptr;
  GList* items = ItemsOf(reinterpret_cast<Menu*>(menu));
  g_object_unref(menu);
  return items;
}

const std::vector<FileManager> kFileManagers = {
#ifdef VELMO_THUNAR_ADAPTER
    {"Thunar", VELMO_THUNAR_ADAPTER, "tooltip", LoadThunarProvider, ThunarFileItems,
     SubmenuItems<ThunarxMenu, thunarx_menu_get_items>},
#endif
#ifdef VELMO_NAUTILUS_ADAPTER
    {"Nautilus", VELMO_NAUTILUS_ADAPTER, "tip",
     [](const char* m) { return LoadModuleProvider(m, "nautilus", NAUTILUS_TYPE_MENU_PROVIDER); },
     [](GObject* provider, GList* files) {
       return nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), files);
     },
     SubmenuItems<NautilusMenu, nautilus_menu_get_items>},
#endif
#ifdef VELMO_NEMO_ADAPTER
    {"Nemo", VELMO_NEMO_ADAPTER, "tip",
     [](const char* m) { return LoadModuleProvider(m, "nemo", NEMO_TYPE_MENU_PROVIDER); },
     [](GObject* provider, GList* files) {
       return nemo_menu_provider_get_file_items(NEMO_MENU_PROVIDER(provider), nullptr, files);
     },
     SubmenuItems<NemoMenu, nemo_menu_get_items>},
#endif
#ifdef VELMO_CAJA_ADAPTER
    {"Caja", VELMO_CAJA_ADAPTER, "tip",
     [](const char* m) { return LoadModuleProvider(m, "caja", CAJA_TYPE_MENU_PROVIDER); },
     [](GObject* provider, GList* files) {
       return caja_menu_provider_get_file_items(CAJA_MENU_PROVIDER(provider), nullptr, files);
     },
     SubmenuItems<CajaMenu, caja_menu_get_items>},
#endif
};

void PrintTo(const FileManager& manager, std::ostream* out) { *out << manager.name; }

// ---- Reading a menu back ----------------------------------------------------------------------

std::string StringProperty(GObject* object, const char* property) {
  gchar* value = nullptr;
  g_object_get(object, property, &value, nullptr);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

// One menu item as the file manager sees it.
struct Item {
  std::string label, tip, icon;
};

// The adapter's items for a selection: the top item and the entries of its submenu.
struct Menu {
  int topItems = 0;
  Item top;
  std::vector<Item> entries;
};

// UTF-16LE bytes of UTF-16 units (paths that are not UTF-8 included).
std::string LeUnits(std::u16string_view units) {
  std::string out;
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// The run's surroundings: only local files and stand-ins (no desktop file-system daemon is asked
// about URIs), any critical warning of a file manager's library fatal, and one provider per
// file manager for the whole run, as the file manager keeps it, released at the end so that
// leak checking sees everything else.
class Providers : public ::testing::Environment {
 public:
  static GObject* Of(const FileManager& manager) {
    GObject*& provider = loaded_[manager.name];
    if (provider == nullptr) provider = manager.loadProvider(manager.module);
    return provider;
  }

  void SetUp() override {
    g_setenv("GIO_USE_VFS", "local", TRUE);
    // A library refusing what an adapter hands it says so in a critical warning and carries on.
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  }

  void TearDown() override {
    for (auto& [name, provider] : loaded_) g_clear_object(&provider);
  }

 private:
  static inline std::map<std::string, GObject*> loaded_;
};
const ::testing::Environment* const kProviders =
    ::testing::AddGlobalTestEnvironment(new Providers);

class GlibAdapterTest : public ::testing::TestWithParam<FileManager> {
 protected:
  void SetUp() override {
    root_ = TestFolder() + "/" + GetParam().name + "/";
    fs::create_directories(root_ + "album");
    for (const char* name : {"song.MP3", "a.mp3", "c.wav", "notes.txt", "Caf\xE9.wav"}) {
      std::ofstream(root_ + name) << "x";
    }
    provider_ = Providers::Of(GetParam());
    ASSERT_NE(provider_, nullptr);
  }

  // The adapter's menu for `selection`; with `activate` the entry of that label is chosen.
  Menu MenuFor(const Selection& selection, const std::string& activate = {}) {
    Menu menu;
    GList* items = GetParam().fileItems(provider_, selection.list());
    menu.topItems = static_cast<int>(g_list_length(items));
    if (items != nullptr) {
      menu.top = Read(G_OBJECT(items->data));
      GList* entries = GetParam().submenuItems(G_OBJECT(items->data));
      for (GList* e = entries; e != nullptr; e = e->next) {
        menu.entries.push_back(Read(G_OBJECT(e->data)));
        if (menu.entries.back().label == activate) g_signal_emit_by_name(e->data, "activate");
      }
      g_list_free_full(entries, g_object_unref);
    }
    // The file manager lets go of the items; the extension object goes with them.
    g_list_free_full(items, g_object_unref);
    return menu;
  }

  Item Read(GObject* item) const {
    return {StringProperty(item, "label"), StringProperty(item, GetParam().tipProperty),
            StringProperty(item, "icon")};
  }

  std::string Path(const std::string& name) const { return root_ + name; }

  std::string root_;
  GObject* provider_ = nullptr;
};

std::string Labels(const Menu& menu) {
  std::string labels;
  for (const Item& e : menu.entries) labels += (labels.empty() ? "" : "|") + e.label;
  return labels;
}

TEST_P(GlibAdapterTest, SubmenuOffersTheTargetsOfTheLocalSelection) {
  struct Case {
    const char* what;
    std::vector<std::string> paths;  // names in the test folder, or URIs
    const char* labels;              // null: no menu
  };
  const char* kWithoutMp3 =
      "Convert to WAV...|Convert to WMA...|Convert to OGG...|Convert to APE (Lossless)...|"
      "Convert to FLAC (Lossless)...";
  const char* kAll =
      "Convert to WAV...|Convert to MP3...|Convert to WMA...|Convert to OGG...|"
      "Convert to APE (Lossless)...|Convert to FLAC (Lossless)...";
  const Case cases[] = {
      {"one MP3", {"song.MP3"}, kWithoutMp3},
      {"a folder", {"album"}, kAll},
      // Found on disk by its own bytes, so it counts as the WAV file it is.
      {"one WAV whose name is not UTF-8", {"Caf\xE9.wav"},
       "Convert to MP3...|Convert to WMA...|Convert to OGG...|Convert to APE (Lossless)...|"
       "Convert to FLAC (Lossless)..."},
      {"MP3 and WAV", {"a.mp3", "c.wav"}, kAll},
      {"a text file", {"notes.txt"}, nullptr},
      {"only the trash and a network place", {"trash:///a.wav", "smb://server/share/b.mp3"},
       nullptr},
      // The non-local items are left out: what remains is one MP3 and a text file.
      {"MP3, text and non-local WAVs",
       {"trash:///x.wav", "a.mp3", "sftp://host/y.wav", "notes.txt"},
       kWithoutMp3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Selection selection;
    for (const std::string& p : c.paths) {
      if (p.find("://") != std::string::npos) {
        selection.Uri(p.c_str());
      } else {
        selection.Path(Path(p));
      }
    }
    const Menu menu = MenuFor(selection);
    if (c.labels == nullptr) {
      EXPECT_EQ(menu.topItems, 0);
      continue;
    }
    ASSERT_EQ(menu.topItems, 1);
    EXPECT_EQ(menu.top.label, "Convert audio file(s)...");
    EXPECT_EQ(menu.top.icon, "velmora");
    EXPECT_EQ(Labels(menu), c.labels);
  }
}

TEST_P(GlibAdapterTest, EntriesCarryTheirHelpTextAndIcon) {
  Selection selection;
  selection.Path(Path("album"));
  const Menu menu = MenuFor(selection);
  ASSERT_EQ(menu.entries.size(), 6u);
  EXPECT_EQ(menu.entries[1].tip, "Convert file(s) to MPEG Layer-3 format (MP3)...");
  EXPECT_EQ(menu.entries[5].tip,
            "Convert file(s) to FLAC (Free Lossless Audio Coding) Audio Format...");
  for (const Item& e : menu.entries) EXPECT_EQ(e.icon, "velmora");
}

TEST_P(GlibAdapterTest, ChoosingAnEntryHandsTheLocalPathsToTheManager) {
  const StandIn manager("flac");
  // A name that is not UTF-8 arrives byte for byte; the trash item is left out.
  Selection selection;
  selection.Path(Path("c.wav")).Uri("trash:///t.wav").Path(Path("Caf\xE9.wav")).Path(Path("album"));
  const Menu menu = MenuFor(selection, "Convert to FLAC (Lossless)...");
  ASSERT_EQ(menu.topItems, 1);

  const std::optional<std::string> bytes = manager.HandOff();
  ASSERT_TRUE(bytes);
  const std::u16string expected = u"6\n" + text::PathFromLocal(Path("c.wav")) + u"\n" +
                                  text::PathFromLocal(Path("Caf\xE9.wav")) + u"\n" +
                                  text::PathFromLocal(Path("album")) + u"\n";
  EXPECT_EQ(*bytes, LeUnits(expected));
  EXPECT_NE(expected.find(u'\xDCE9'), std::u16string::npos);
}

TEST_P(GlibAdapterTest, AFailureIsShownInADesktopMessageBox) {
  // The installation holds the message program but no manager: the start fails.
  const StandIn installation("broken");
  fs::remove(installation.folder() + "VelmoMgr");
  const MessageProgram messages(installation);
  Selection selection;
  selection.Path(Path("a.mp3"));
  ASSERT_EQ(MenuFor(selection, "Convert to OGG...").topItems, 1);
  const std::string record = messages.Record();
  EXPECT_EQ(record.substr(record.find('\n') + 1),
            "Velmora Audio Converter\nInternal error #1304: Create process failed\n");
}

#ifdef VELMO_NEMO_ADAPTER
TEST(NemoExtension, NamesItselfInThePluginManager) {
  GObject* provider = nullptr;
  for (const FileManager& manager : kFileManagers) {
    if (std::string(manager.name) == "Nemo") provider = Providers::Of(manager);
  }
  ASSERT_NE(provider, nullptr);
  GList* names =
      nemo_name_and_desc_provider_get_name_and_desc(NEMO_NAME_AND_DESC_PROVIDER(provider));
  ASSERT_EQ(g_list_length(names), 1u);
  EXPECT_STREQ(static_cast<const char*>(names->data),
               "Velmora Audio Converter:::Converts the selected audio files, folders and disks "
               "from the context menu");
  g_list_free_full(names, g_free);
}
#endif

INSTANTIATE_TEST_SUITE_P(FileManagers, GlibAdapterTest, ::testing::ValuesIn(kFileManagers),
                         [](const ::testing::TestParamInfo<FileManager>& row) {
                           return std::string(row.param.name);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GlibAdapterTest);

}  // namespace
