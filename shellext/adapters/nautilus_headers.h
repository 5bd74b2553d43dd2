// libnautilus-extension's header for C++: it declares the module entry points without C linkage
// guards. GLib is included first, with its own guards, so only Nautilus's declarations fall
// inside the block.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

extern "C" {
#include <nautilus-extension.h>
}
