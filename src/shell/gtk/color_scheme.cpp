/*
 * Copies the desktop's colour scheme and accent from the settings portal into GTK and the page
 * through a chain of asynchronous D-Bus calls. follow_desktop_color_scheme stores the content
 * manager and GTK's starting value, then asks for the session bus; on_bus keeps the connection,
 * subscribes to changes and reads both settings. Replies and change signals alike end in apply,
 * which unwraps the value and picks the handler by key. The steps share the one Follower, which
 * must be filled before the bus is requested because the handlers read it.
 */
#include "shell/gtk/color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/accent_style.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guarded.h"

namespace pondrel::gtk {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
constexpr const char* accent_color_key = "accent-color";

// Lives for the process: the bus connection, GTK's value at start and the page's style sheets.
struct Follower {
  // Held so that the connection, and with it the signal subscription, outlives on_bus.
  GObjectPtr<GDBusConnection> bus;
  bool dark_at_start = false;
  GObjectPtr<WebKitUserContentManager> content;
};

Follower& follower() {
  static Follower instance;
  return instance;
}

// Only when a session bus is there to be had: asking GLib for one otherwise may start a bus
// daemon of its own (autolaunch).
bool session_bus_configured() {
  // An empty variable counts as unset, here and for the runtime directory below.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // With an error_code, exists answers false on a failed lookup instead of throwing.
  std::error_code error;
  return runtime != nullptr && *runtime != '\0' &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// The type is checked first because g_variant_get_uint32 may be called on that type only; any
// other value leaves GTK's setting alone.
void apply_color_scheme(GVariant* inner) {
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    return;
  }
  // Going back to no preference restores the starting value, not the last one: started dark,
  // scheme 2 sets FALSE and a later 0 sets TRUE again.
  const bool dark = prefer_dark_for(g_variant_get_uint32(inner), follower().dark_at_start);
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE,
               nullptr);
}

// Does nothing without a content manager or when the value is not three doubles, so the sheet in
// place stays. An out-of-range colour does get through, and its empty style removes the sheet.
void apply_accent(GVariant* inner) {
  WebKitUserContentManager* content = follower().content.get();
  if (content == nullptr || !g_variant_is_of_type(inner, G_VARIANT_TYPE("(ddd)"))) {
    return;
  }
  double red = -1;
  double green = -1;
  double blue = -1;
  g_variant_get(inner, "(ddd)", &red, &green, &blue);
  // The page's only user style sheet: a new accent replaces the old one, none brings back blue.
  webkit_user_content_manager_remove_all_style_sheets(content);
  const std::string style = accent_style_for(red, green, blue);
  if (style.empty()) {
    return;
  }
  WebKitUserStyleSheet* sheet =
      webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  // The manager holds its own reference by now; this drops the one from creation.
  webkit_user_style_sheet_unref(sheet);
}

// Common end of reads and signals. A ReadOne reply carries the value in one variant and takes one
// turn of the loop, a Read reply takes two, and a signal's value, already unpacked by
// g_variant_get, takes none. Keys without a handler are ignored.
void apply(const std::string& key, GVariant* value) {
  // The older Read wraps the value in one more variant.
  GVariantPtr inner(g_variant_ref(value));
  // Each pass gets its own reference to the inner value before the outer one is let go.
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
    inner.reset(g_variant_get_variant(inner.get()));
  }
  if (key == color_scheme_key) {
    apply_color_scheme(inner.get());
  } else if (key == accent_color_key) {
    apply_accent(inner.get());
  }
}

void on_read(GObject* source, GAsyncResult* result, gpointer key) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  if (!reply) {
    return;  // no portal, or no such setting: GTK's own preference stays
  }
  GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
  apply(static_cast<const char*>(key), value.get());
}

// The key doubles as the callback's user data, so it must outlive the call. The parameters start
// as a floating reference that the call takes over, and a reply of another type than (v) arrives
// as an error.
void read_setting(const char* method, const char* key, GAsyncReadyCallback done) {
  g_dbus_connection_call(follower().bus.get(), portal_name, portal_path, settings_interface, method,
                         g_variant_new("(ss)", appearance, key), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, done,
                         const_cast<char*>(key));  // one of the constants above
}

// Falls back to Read only when the portal does not know ReadOne. Other errors, such as a missing
// portal or setting, end the attempt, since Read would ask the same question again.
void on_read_one(GObject* source, GAsyncResult* result, gpointer key) {
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  GErrorPtr error(raw_error);
  if (reply) {
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    apply(static_cast<const char*>(key), value.get());
  } else if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    read_setting("Read", static_cast<const char*>(key),
                 guarded<on_read>);  // portals before ReadOne
  }
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* raw_value = nullptr;
  // The two strings are borrowed from parameters and must not be freed; the value is a new
  // reference, which the GVariantPtr below takes over.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw_value);
  GVariantPtr value(raw_value);
  if (std::string(name_space) == appearance) {
    apply(key, value.get());
  }
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* raw_error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &raw_error));
  GErrorPtr error(raw_error);
  if (!bus) {
    return;
  }
  follower().bus = std::move(bus);
  // Subscribed before the first reads, so that a change made between reading and subscribing is
  // not missed.
  g_dbus_connection_signal_subscribe(
      follower().bus.get(), portal_name, settings_interface, "SettingChanged", portal_path,
      appearance, G_DBUS_SIGNAL_FLAGS_NONE, guarded<on_setting_changed>, nullptr, nullptr);
  // The two reads are independent: one setting may be missing while the other is applied.
  read_setting("ReadOne", color_scheme_key, guarded<on_read_one>);
  read_setting("ReadOne", accent_color_key, guarded<on_read_one>);
}

}  // namespace

bool prefer_dark_for(std::uint32_t color_scheme, bool at_start) {
  switch (color_scheme) {
    case 1:
      return true;
    case 2:
      return false;
    default:
      return at_start;
  }
}

void follow_desktop_color_scheme(WebKitUserContentManager* content) {
  if (!session_bus_configured()) {
    return;
  }
  // A null content is allowed: ref passes it through, and apply_accent then ignores accents while
  // the colour scheme is still followed.
  follower().content = GObjectPtr<WebKitUserContentManager>::ref(content);
  // A gboolean and not a bool, because g_object_get writes a whole gboolean through the pointer.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  // Must be read before the first apply_color_scheme, which overwrites the same GTK property.
  follower().dark_at_start = dark != FALSE;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, guarded<on_bus>, nullptr);
}

}  // namespace pondrel::gtk
