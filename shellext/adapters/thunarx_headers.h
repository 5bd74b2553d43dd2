// thunarx's headers for C++: some of them (the provider plugin's, the module's) declare their
// functions without C linkage guards. GLib and GTK are included first, with their own guards,
// so only thunarx's declarations fall inside the block.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <gtk/gtk.h>

extern "C" {
#include <thunarx/thunarx.h>
#ifdef VELMO_THUNARX_PROVIDER_MODULE
// The module object Thunar's provider factory loads every extension with; installed, but kept
// out of thunarx.h.
#define THUNARX_INSIDE_THUNARX_H
#include <thunarx/thunarx-provider-module.h>
#undef THUNARX_INSIDE_THUNARX_H
#endif
}
