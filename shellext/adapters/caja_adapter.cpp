// The Caja extension: the converter's submenu on selected files and folders.
#include <libcaja-extension/caja-extension-types.h>
#include <libcaja-extension/caja-file-info.h>
#include <libcaja-extension/caja-menu-provider.h>
#include <libcaja-extension/caja-menu.h>

#include "shellext/adapters/glib_menu.h"

namespace {

namespace glib = velmo::shellext::glib;

// Caja's own functions wrapped into the shared shapes; entries are named "Velmora::<verb>".
const glib::MenuKit kCajaKit{
    "Velmora",
    glib::LocationOf<caja_file_info_get_location>,
    glib::NewItemOf<caja_menu_item_new>,
    glib::NewMenuOf<caja_menu_new>,
    glib::JoinOf<caja_menu_append_item>,
    glib::JoinOf<caja_menu_item_set_submenu>,
};

// Matches Caja's get_file_items signature; the provider and window are not used.
GList* FileItems(CajaMenuProvider*, GtkWidget*, GList* files) {
  return glib::FileMenuItems(kCajaKit, files);
}

void InitMenuProvider(gpointer iface, gpointer) {
  static_cast<CajaMenuProviderIface*>(iface)->get_file_items = FileItems;
}

// Stays 0 until caja_module_initialize runs; caja_module_list_types hands out its address.
GType providerType = 0;

}  // namespace

extern "C" {

G_MODULE_EXPORT void caja_module_initialize(GTypeModule* module) {
  providerType = glib::RegisterMenuProvider(module, "VelmoraCajaMenu",
                                            CAJA_TYPE_MENU_PROVIDER, InitMenuProvider);
}

// Nothing to release: the menu items and their references belong to Caja.
G_MODULE_EXPORT void caja_module_shutdown() {}

// Reports exactly the one type registered at initialization.
G_MODULE_EXPORT void caja_module_list_types(const GType** types, int* count) {
  *types = &providerType;
  *count = 1;
}

}  // extern "C"
