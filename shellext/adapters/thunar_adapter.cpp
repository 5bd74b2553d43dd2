// The Thunar extension (thunarx-3): the converter's submenu on selected files and folders.
#include "shellext/adapters/glib_menu.h"
#include "shellext/adapters/thunarx_headers.h"

namespace {

namespace glib = velmo::shellext::glib;

// Thunar attaches a submenu with thunarx_menu_item_set_menu, which takes the place of the
// set_submenu function the other file managers use.
const glib::MenuKit kThunarKit{
    "Velmora",
    glib::LocationOf<thunarx_file_info_get_location>,
    glib::NewItemOf<thunarx_menu_item_new>,
    glib::NewMenuOf<thunarx_menu_new>,
    glib::JoinOf<thunarx_menu_append_item>,
    glib::JoinOf<thunarx_menu_item_set_menu>,
};

// Fills Thunar's get_file_menu_items slot; the provider and window are not used.
GList* FileMenuItems(ThunarxMenuProvider*, GtkWidget*, GList* files) {
  return glib::FileMenuItems(kThunarKit, files);
}

void InitMenuProvider(gpointer iface, gpointer) {
  static_cast<ThunarxMenuProviderIface*>(iface)->get_file_menu_items = FileMenuItems;
}

GType providerType = 0;

}  // namespace

extern "C" {

// Thunar passes a ThunarxProviderPlugin, not a GTypeModule, so RegisterMenuProvider cannot be
// used. The same two steps, registering the type and adding the menu interface, are done here with
// the plugin's own functions.
G_MODULE_EXPORT void thunar_extension_initialize(ThunarxProviderPlugin* plugin) {
  const GTypeInfo info = glib::ProviderTypeInfo();
  providerType = thunarx_provider_plugin_register_type(plugin, G_TYPE_OBJECT,
                                                       "VelmoraThunarMenu", &info, GTypeFlags{});
  // Added after the type exists, since it needs providerType.
  const GInterfaceInfo menuProvider{InitMenuProvider, nullptr, nullptr};
  thunarx_provider_plugin_add_interface(plugin, providerType, THUNARX_TYPE_MENU_PROVIDER,
                                        &menuProvider);
}

G_MODULE_EXPORT void thunar_extension_shutdown() {}

// Hands out the address of the static providerType; it is valid only after
// thunar_extension_initialize has run.
G_MODULE_EXPORT void thunar_extension_list_types(const GType** types, gint* count) {
  *types = &providerType;
  *count = 1;
}

}  // extern "C"
