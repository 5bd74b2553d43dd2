// The Nemo extension: the converter's submenu on selected files and folders.
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>
#include <libnemo-extension/nemo-name-and-desc-provider.h>

#include "shellext/adapters/glib_menu.h"

namespace {

namespace glib = velmo::shellext::glib;

// Nemo's functions in the shared shapes; items are named "Velmora::<verb>".
const glib::MenuKit kNemoKit{
    "Velmora",
    glib::LocationOf<nemo_file_info_get_location>,
    glib::NewItemOf<nemo_menu_item_new>,
    glib::NewMenuOf<nemo_menu_new>,
    glib::JoinOf<nemo_menu_append_item>,
    glib::JoinOf<nemo_menu_item_set_submenu>,
};

// The provider and window arguments are not used; only the selected files matter.
GList* FileItems(NemoMenuProvider*, GtkWidget*, GList* files) {
  return glib::FileMenuItems(kNemoKit, files);
}

void InitMenuProvider(gpointer iface, gpointer) {
  static_cast<NemoMenuProviderIface*>(iface)->get_file_items = FileItems;
}

// The name and description Nemo's plugin manager lists the extension under.
GList* NameAndDescription(NemoNameAndDescProvider*) {
  // A new list holding one newly allocated string: the two macros joined with ":::" into one
  // string literal.
  return g_list_append(nullptr, g_strdup(VELMO_EXTENSION_NAME ":::" VELMO_EXTENSION_DESCRIPTION));
}

void InitNameAndDescProvider(gpointer iface, gpointer) {
  static_cast<NemoNameAndDescProviderInterface*>(iface)->get_name_and_desc = NameAndDescription;
}

// Shared by both interfaces below and returned through nemo_module_list_types.
GType providerType = 0;

}  // namespace

extern "C" {

G_MODULE_EXPORT void nemo_module_initialize(GTypeModule* module) {
  providerType = glib::RegisterMenuProvider(module, "VelmoraNemoMenu",
                                            NEMO_TYPE_MENU_PROVIDER, InitMenuProvider);
  // The second interface goes on the same type registered above, so it must follow
  // RegisterMenuProvider, whose result it needs; one type serves both the context menu and the
  // plugin manager's listing.
  const GInterfaceInfo nameAndDescription{InitNameAndDescProvider, nullptr, nullptr};
  g_type_module_add_interface(module, providerType, NEMO_TYPE_NAME_AND_DESC_PROVIDER,
                              &nameAndDescription);
}

G_MODULE_EXPORT void nemo_module_shutdown() {}

// One type covers both interfaces, so the count is 1.
G_MODULE_EXPORT void nemo_module_list_types(const GType** types, int* count) {
  *types = &providerType;
  *count = 1;
}

}  // extern "C"
