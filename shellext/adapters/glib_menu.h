// What the GLib-family file-manager adapters (Thunar, Nautilus, Nemo, Caja) share: the
// selection as local paths, the extension object asked for its submenu, that submenu built from
// the file manager's own menu objects, and the activation of an entry handed back to the
// extension. Each adapter only names its file manager's functions in a MenuKit and registers
// its provider type.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <string>
#include <vector>

namespace velmo::shellext::glib {

// One file manager's menu objects, made and joined by its own extension library. The four
// libraries have the same shapes under different names.
struct MenuKit {
  // Prefix of our item names ("<prefix>::toflac"), unique among the file manager's extensions.
  const char* namePrefix;
  // The location of one of the file manager's file-info objects (a new reference).
  GFile* (*locationOf)(gpointer fileInfo);
  // A new menu item (a new reference); `tip` may be empty, never null.
  GObject* (*newItem)(const char* name, const char* label, const char* tip, const char* icon);
  // A new, empty submenu (a new reference).
  GObject* (*newMenu)();
  // Appends `item` to `menu`; the menu takes its own reference.
  void (*append)(GObject* menu, GObject* item);
  // Makes `menu` the submenu of `item`; the item takes its own reference.
  void (*attach)(GObject* item, GObject* menu);
};

// MenuKit functions made from a file manager's own functions, which take and give its own
// types: LocationOf<nautilus_file_info_get_location>, NewItemOf<nautilus_menu_item_new>,
// NewMenuOf<nautilus_menu_new>, JoinOf<nautilus_menu_append_item> and
// JoinOf<nautilus_menu_item_set_submenu>. Every one of those types is a GObject.
template <class Info>
GFile* CallWithInfo(GFile* (*location)(Info*), gpointer info) {
  return location(static_cast<Info*>(info));
}
template <auto Location>
GFile* LocationOf(gpointer info) {
  return CallWithInfo(Location, info);
}
template <auto NewItem>
GObject* NewItemOf(const char* name, const char* label, const char* tip, const char* icon) {
  return G_OBJECT(NewItem(name, label, tip, icon));
}
template <auto NewMenu>
GObject* NewMenuOf() {
  return G_OBJECT(NewMenu());
}
template <class Into, class Joined>
void CallJoining(void (*join)(Into*, Joined*), GObject* into, GObject* joined) {
  join(reinterpret_cast<Into*>(into), reinterpret_cast<Joined*>(joined));
}
template <auto Join>
void JoinOf(GObject* into, GObject* joined) {
  CallJoining(Join, into, joined);
}

// The selection's local paths, in the file manager's order, as the file system's bytes. Items
// that have no local path (the trash, network places, search results) are left out.
std::vector<std::string> LocalPaths(GList* fileInfos, GFile* (*locationOf)(gpointer));

// The items our extension adds to the context menu of `fileInfos`: a list holding the
// "Convert audio file(s)..." item with its submenu, or null when the selection gets no menu.
// The caller (the file manager) owns the list and its items.
GList* FileMenuItems(const MenuKit& kit, GList* fileInfos);

// Type information of a menu provider: a plain object without state of its own; the file
// manager's provider interface is added to it by the adapter.
GTypeInfo ProviderTypeInfo();

// Registers a provider type named `typeName` on a file manager's module (a GTypeModule) and
// gives it the file manager's menu-provider interface, filled in by `initInterface`.
GType RegisterMenuProvider(GTypeModule* module, const char* typeName, GType providerInterface,
                           GInterfaceInitFunc initInterface);

}  // namespace velmo::shellext::glib
