// The Caja extension: the converter's submenu on selected files and folders.
#include <libcaja-extension/caja-extension-types.h>
#include <libcaja-extension/caja-file-info.h>
#include <libcaja-extension/caja-menu-provider.h>
#include <libcaja-extension/caja-menu.h>

#include "shellext/adapters/glib_menu.h"

namespace {

namespace glib = velmo::shellext::glib;

const glib::MenuKit kCajaKit{
    "Velmora",
    [](gpointer info) { return caja_file_info_get_location(CAJA_FILE_INFO(info)); },
    [](const char* name, const char* label, const char* tip, const char* icon) {
      return G_OBJECT(caja_menu_item_new(name, label, tip, icon));
    },
    [] { return G_OBJECT(caja_menu_new()); },
    [](GObject* menu, GObject* item) {
      caja_menu_append_item(CAJA_MENU(menu), CAJA_MENU_ITEM(item));
    },
    [](GObject* item, GObject* menu) {
      caja_menu_item_set_submenu(CAJA_MENU_ITEM(item), CAJA_MENU(menu));
    },
};

GList* FileItems(CajaMenuProvider*, GtkWidget*, GList* files) {
  return glib::FileMenuItems(kCajaKit, files);
}

void InitMenuProvider(gpointer iface, gpointer) {
  static_cast<CajaMenuProviderIface*>(iface)->get_file_items = FileItems;
}

GType providerType = 0;

}  // namespace

extern "C" {

G_MODULE_EXPORT void caja_module_initialize(GTypeModule* module) {
  providerType = glib::RegisterMenuProvider(module, "VelmoraCajaMenu",
                                            CAJA_TYPE_MENU_PROVIDER, InitMenuProvider);
}

G_MODULE_EXPORT void caja_module_shutdown() {}

G_MODULE_EXPORT void caja_module_list_types(const GType** types, int* count) {
  *types = &providerType;
  *count = 1;
}

}  // extern "C"
