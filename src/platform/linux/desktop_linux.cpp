#include <gio/gio.h>

#include "platform/desktop_os.h"
#include "platform/linux/gio_handles.h"

namespace pondrel::platform {

namespace {

// How long the file manager may take to answer (it may have to start first).
constexpr int kFileManagerTimeoutMs = 5000;

std::string error_text(const gio::Error& error, std::string_view fallback) {
  return error ? std::string(error.get()->message) : std::string(fallback);
}

// Asks the file manager over the session bus to show the file selected.
bool file_manager_shows(const std::filesystem::path& file) {
  GError* raw = nullptr;
  const gio::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  const gio::Error bus_error(raw);
  if (!bus) {
    return false;
  }
  const gio::Object<GFile> gfile(g_file_new_for_path(file.c_str()));
  const gio::Text uri(g_file_get_uri(gfile.get()));
  const char* uris[] = {uri.get(), nullptr};
  const gio::Variant answer(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &raw));
  const gio::Error call_error(raw);
  return static_cast<bool>(answer);
}

}  // namespace

std::expected<void, std::string> open_in_text_editor(const std::filesystem::path& file) {
  const gio::Object<GAppInfo> app(g_app_info_get_default_for_type("text/plain", FALSE));
  if (!app) {
    return std::unexpected("No application is set to open text files");
  }
  const gio::Object<GFile> gfile(g_file_new_for_path(file.c_str()));
  GList files{gfile.get(), nullptr, nullptr};
  GError* raw = nullptr;
  const bool launched = g_app_info_launch(app.get(), &files, nullptr, &raw) != FALSE;
  const gio::Error error(raw);
  if (!launched) {
    return std::unexpected(error_text(error, "The text editor did not start"));
  }
  return {};
}

std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) {
  if (file_manager_shows(file)) {
    return {};
  }
  const gio::Object<GFile> folder(g_file_new_for_path(file.parent_path().c_str()));
  const gio::Text uri(g_file_get_uri(folder.get()));
  GError* raw = nullptr;
  const bool opened = g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw) != FALSE;
  const gio::Error error(raw);
  if (!opened) {
    return std::unexpected(error_text(error, "No file manager opened the folder"));
  }
  return {};
}

}  // namespace pondrel::platform
