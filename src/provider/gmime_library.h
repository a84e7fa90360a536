#pragma once
// Owning handles for GMime's GObjects and the one-time library start-up.
// Every use of GMime goes through ensure_gmime_ready() first.

#include <glib-object.h>

#include <memory>

namespace tavrin::provider {

// g_mime_init is not safe to race; this runs it once per process.
void ensure_gmime_ready();

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};

template<typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};

// Text that GLib allocated and must free.
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

} // namespace tavrin::provider
