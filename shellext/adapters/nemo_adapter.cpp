// The Nemo extension: the converter's submenu on selected files and folders.
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>

#include "shellext/adapters/glib_menu.h"

namespace {

namespace glib = velmo::shellext::glib;

const glib::MenuKit kNemoKit{
    "Velmora",
    [](gpointer info) { return nemo_file_info_get_location(NEMO_FILE_INFO(info)); },
    [](const char* name, const char* label, const char* tip, const char* icon) {
      return G_OBJECT(nemo_menu_item_new(name, label, tip, icon));
    },
    [] { return G_OBJECT(nemo_menu_new()); },
    [](GObject* menu, GObject* item) {
      nemo_menu_append_item(NEMO_MENU(menu), NEMO_MENU_ITEM(item));
    },
    [](GObject* item, GObject* menu) {
      nemo_menu_item_set_submenu(NEMO_MENU_ITEM(item), NEMO_MENU(menu));
    },
};

GList* FileItems(NemoMenuProvider*, GtkWidget*, GList* files) {
  return glib::FileMenuItems(kNemoKit, files);
}

void InitMenuProvider(gpointer iface, gpointer) {
  static_cast<NemoMenuProviderIface*>(iface)->get_file_items = FileItems;
}

GType providerType = 0;

}  // namespace

extern "C" {

G_MODULE_EXPORT void nemo_module_initialize(GTypeModule* module) {
  providerType = glib::RegisterMenuProvider(module, "VelmoraNemoMenu",
                                            NEMO_TYPE_MENU_PROVIDER, InitMenuProvider);
}

G_MODULE_EXPORT void nemo_module_shutdown() {}

G_MODULE_EXPORT void nemo_module_list_types(const GType** types, int* count) {
  *types = &providerType;
  *count = 1;
}

}  // extern "C"
