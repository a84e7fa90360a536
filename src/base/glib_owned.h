#pragma once
// Owners for the GLib kinds that several modules hold (GMime, libsecret,
// GTK and WebKit objects are all GObjects). Header only: a module that
// includes it already builds against GLib.

#include "base/owned.h"

#include <glib-object.h>

namespace tavrin::base {

template<typename T> using GObjectPtr = Owned<T, g_object_unref>;

// Text that GLib allocated.
using GCharPtr = Owned<gchar, g_free>;
using GErrorPtr = Owned<GError, g_error_free>;
using GBytesPtr = Owned<GBytes, g_bytes_unref>;
using GVariantPtr = Owned<GVariant, g_variant_unref>;

// A list that holds a reference to each of its objects.
inline void free_object_list(GList* list)
{
    g_list_free_full(list, g_object_unref);
}
using GObjectListPtr = Owned<GList, free_object_list>;

} // namespace tavrin::base
