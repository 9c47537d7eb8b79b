#pragma once

#include <gio/gio.h>

#include "platform/handle.h"

// Owners of what GLib and GIO hand out, for the Linux side of the platform seam.
namespace pondrel::platform::gio {

template <class T>
void unref_object(T* object) {
  g_object_unref(object);
}
inline void free_error(GError* error) {
  g_error_free(error);
}
inline void free_text(char* text) {
  g_free(text);
}
inline void unref_variant(GVariant* variant) {
  g_variant_unref(variant);
}

template <class T>
using Object = Handle<T*, unref_object<T>>;
using Error = Handle<GError*, free_error>;
using Text = Handle<char*, free_text>;
using Variant = Handle<GVariant*, unref_variant>;

}  // namespace pondrel::platform::gio
