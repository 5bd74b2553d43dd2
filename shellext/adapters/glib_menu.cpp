#include "shellext/adapters/glib_menu.h"

#include <new>
#include <span>
#include <utility>
#include <string_view>

#include "shellext/desktop_message_sink.h"
#include "shellext/shell_interfaces.h"
#include "shellext/vlm_ext.h"

namespace velmo::shellext::glib {
namespace {

// Where the extension's messages go: a desktop message box.
IVlmMessageSink* MessageSink() {
  static DesktopMessageSink sink;
  return &sink;
}

// One entry's activation: the extension object (one reference per entry) and the entry's
// command offset.
struct Activation {
  IContextMenu* menu;
  uint32_t offset;
};

void Activate(GObject*, gpointer data) {
  const auto* activation = static_cast<const Activation*>(data);
  CMINVOKECOMMANDINFO info;
  info.owner = MessageSink();
  info.verb = VerbFromOffset(activation->offset);
  activation->menu->InvokeCommand(&info);
}

void ForgetActivation(gpointer data, GClosure*) {
  auto* activation = static_cast<Activation*>(data);
  activation->menu->Release();
  delete activation;
}

// Renders the extension's submenu with the file manager's menu objects. Command identifiers
// start at 0, so an entry's identifier is its command offset.
class KitMenuBuilder final : public IVlmMenuBuilder {
 public:
  KitMenuBuilder(const MenuKit& kit, IContextMenu* menu) : kit_(kit), menu_(menu) {}

  bool AddSubmenu(uint32_t, std::string_view title, std::string_view icon,
                  std::span<const MenuEntry> entries) override {
    try {
      Render(title, icon, entries);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // The items made so far; the caller takes them.
  GList* Take() { return std::exchange(items_, nullptr); }

  ~KitMenuBuilder() { g_list_free_full(items_, g_object_unref); }

 private:
  void Render(std::string_view title, std::string_view icon, std::span<const MenuEntry> entries) {
    const std::string iconName(icon);
    GObject* submenu = kit_.newMenu();
    for (const MenuEntry& entry : entries) {
      GObject* item = kit_.newItem(Name(entry.verb).c_str(), std::string(entry.text).c_str(),
                                   std::string(entry.help).c_str(), iconName.c_str());
      auto* activation = new Activation{menu_, entry.commandId};
      menu_->AddRef();
      g_signal_connect_data(item, "activate", G_CALLBACK(Activate), activation,
                            ForgetActivation, GConnectFlags{});
      kit_.append(submenu, item);
      g_object_unref(item);
    }
    // Nemo and Caja refuse an item without a tooltip; the submenu's own item has none to show.
    GObject* top = kit_.newItem(Name("convert").c_str(), std::string(title).c_str(), "",
                                iconName.c_str());
    kit_.attach(top, submenu);
    g_object_unref(submenu);
    items_ = g_list_append(items_, top);
  }

  std::string Name(std::string_view what) const {
    return std::string(kit_.namePrefix) + "::" + std::string(what);
  }

  const MenuKit& kit_;
  IContextMenu* menu_;
  GList* items_ = nullptr;
};

// The extension object for one selection, initialised; null when it could not be made.
IContextMenu* ExtensionFor(const std::vector<std::string>& paths) {
  PathSelection* selection = PathSelection::Create(paths);
  IContextMenu* menu = nullptr;
  if (com::FAILED(com::CreateInstance<CVlmExt>(nullptr, IID_IContextMenu,
                                               reinterpret_cast<void**>(&menu)))) {
    selection->Release();
    return nullptr;
  }
  IShellExtInit* init = nullptr;
  HRESULT hr = menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init));
  if (com::SUCCEEDED(hr)) {
    hr = init->Initialize(nullptr, selection, nullptr);
    init->Release();
  }
  selection->Release();
  if (com::FAILED(hr)) {
    menu->Release();
    return nullptr;
  }
  return menu;
}

}  // namespace

std::vector<std::string> LocalPaths(GList* fileInfos, GFile* (*locationOf)(gpointer)) {
  std::vector<std::string> paths;
  for (GList* node = fileInfos; node != nullptr; node = node->next) {
    GFile* location = locationOf(node->data);
    if (location == nullptr) continue;
    // Only a native file has a path the converter can open; the trash, network places and
    // other virtual locations are left out.
    if (g_file_is_native(location)) {
      if (char* path = g_file_get_path(location)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_object_unref(location);
  }
  return paths;
}

GList* FileMenuItems(const MenuKit& kit, GList* fileInfos) {
  try {
    const std::vector<std::string> paths = LocalPaths(fileInfos, kit.locationOf);
    if (paths.empty()) return nullptr;
    IContextMenu* menu = ExtensionFor(paths);
    if (menu == nullptr) return nullptr;
    KitMenuBuilder builder(kit, menu);
    menu->QueryContextMenu(&builder, 0, 0, 0, CMF_NORMAL);
    menu->Release();  // each entry holds its own reference
    return builder.Take();
  } catch (const std::bad_alloc&) {
    return nullptr;  // no menu rather than an exception into the file manager
  }
}

GTypeInfo ProviderTypeInfo() {
  GTypeInfo info{};
  info.class_size = sizeof(GObjectClass);
  info.instance_size = sizeof(GObject);
  return info;
}

GType RegisterMenuProvider(GTypeModule* module, const char* typeName, GType providerInterface,
                           GInterfaceInitFunc initInterface) {
  const GTypeInfo info = ProviderTypeInfo();
  const GType type =
      g_type_module_register_type(module, G_TYPE_OBJECT, typeName, &info, GTypeFlags{});
  const GInterfaceInfo interfaceInfo{initInterface, nullptr, nullptr};
  g_type_module_add_interface(module, type, providerInterface, &interfaceInfo);
  return type;
}

}  // namespace velmo::shellext::glib
