// The Nautilus extension (extension interface 4): the converter's submenu on selected files and
// folders.
#include "shellext/adapters/glib_menu.h"
#include "shellext/adapters/nautilus_headers.h"

namespace {

namespace glib = velmo::shellext::glib;

// Nautilus's functions in the shared shapes, with the same "Velmora" name prefix as the other
// adapters.
const glib::MenuKit kNautilusKit{
    "Velmora",
    glib::LocationOf<nautilus_file_info_get_location>,
    glib::NewItemOf<nautilus_menu_item_new>,
    glib::NewMenuOf<nautilus_menu_new>,
    glib::JoinOf<nautilus_menu_append_item>,
    glib::JoinOf<nautilus_menu_item_set_submenu>,
};

// Interface 4's get_file_items has no window argument, unlike Caja's and Nemo's.
GList* FileItems(NautilusMenuProvider*, GList* files) {
  return glib::FileMenuItems(kNautilusKit, files);
}

void InitMenuProvider(gpointer iface, gpointer) {
  static_cast<NautilusMenuProviderInterface*>(iface)->get_file_items = FileItems;
}

// Set by nautilus_module_initialize; until then the listed type is 0.
GType providerType = 0;

}  // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  providerType = glib::RegisterMenuProvider(module, "VelmoraNautilusMenu",
                                            NAUTILUS_TYPE_MENU_PROVIDER, InitMenuProvider);
}

G_MODULE_EXPORT void nautilus_module_shutdown() {}

// The address of providerType is handed out, so it must stay a static variable.
G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
  *types = &providerType;
  *count = 1;
}

}  // extern "C"
