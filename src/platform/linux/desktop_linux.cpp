/*
 * Opens a file in the desktop's text editor, or shows it in the file manager, through GIO. Showing
 * first asks the file manager over the session bus to select the file. If that brings no answer,
 * the parent folder is opened with the default folder application, but only after its path is
 * found to lead to the same folder as the caller's descriptor. Failures come back as text for the
 * user.
 */
#include <fcntl.h>
#include <gio/gio.h>

#include "platform/desktop_os.h"
#include "platform/fs.h"
#include "platform/linux/gio_handles.h"

namespace pondrel::platform {

namespace {

// How long the file manager may take to answer (it may have to start first).
constexpr int kFileManagerTimeoutMs = 5000;

// GLib may report a failure without setting an error, hence the fallback.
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
  // GLib needs `raw` to be null on entry; it still is, since a failed bus lookup has returned
  // above. An error reply or no answer within the timeout gives a null variant, which counts as
  // not shown.
  const gio::Variant answer(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &raw));
  const gio::Error call_error(raw);
  return static_cast<bool>(answer);
}

}  // namespace

std::expected<void, std::string> open_in_text_editor(const std::filesystem::path& file) {
  // The application is chosen for plain text whatever the file's own type, so a script or an HTML
  // page also goes to the editor.
  const gio::Object<GAppInfo> app(g_app_info_get_default_for_type("text/plain", FALSE));
  if (!app) {
    return std::unexpected("No application is set to open text files");
  }
  const gio::Object<GFile> gfile(g_file_new_for_path(file.c_str()));
  // A one-element list on the stack, which needs no freeing; `gfile` must outlive the launch
  // because the node only borrows it.
  GList files{gfile.get(), nullptr, nullptr};
  GError* raw = nullptr;
  const bool launched = g_app_info_launch(app.get(), &files, nullptr, &raw) != FALSE;
  const gio::Error error(raw);
  if (!launched) {
    return std::unexpected(error_text(error, "The text editor did not start"));
  }
  return {};
}

std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file,
                                                      int folder_fd) {
  if (file_manager_shows(file)) {
    return {};
  }
  const std::filesystem::path folder = file.parent_path();
  const std::string changed = folder.string() + " is no longer the launch folder; not opened";
  // O_NOFOLLOW refuses a link only at the last name; a link higher up is followed, and the
  // identity comparison below catches it if it leads elsewhere. Any failure to open, even a lack
  // of permission, gives the same message.
  const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) {
    return std::unexpected(changed);
  }
  const auto expected = file_identity(folder_fd);
  const auto found = file_identity(opened.get());
  // Device and inode are compared, not spelling, so a folder renamed away and replaced by another
  // at the same path is refused. An identity that cannot be read counts as a mismatch.
  if (!expected || !found || *expected != *found) {
    return std::unexpected(changed);
  }
  // The handler of folders as such: one picked by the path's contents could be the program an
  // agent put there in the meantime.
  const gio::Object<GAppInfo> app(g_app_info_get_default_for_type("inode/directory", FALSE));
  if (!app) {
    return std::unexpected("No application is set to open folders");
  }
  const gio::Object<GFile> gfolder(g_file_new_for_path(folder.c_str()));
  GList folders{gfolder.get(), nullptr, nullptr};
  GError* raw = nullptr;
  const bool launched = g_app_info_launch(app.get(), &folders, nullptr, &raw) != FALSE;
  const gio::Error error(raw);
  if (!launched) {
    return std::unexpected(error_text(error, "No file manager opened the folder"));
  }
  return {};
}

}  // namespace pondrel::platform
