/*
 * Carries out the page's requests on the GTK window and answers each through the Reply it came
 * with. Titles and notices are answered before the method returns; the pickers only show a dialog,
 * and the answer follows from its "response" signal. Until then a heap-allocated OpenPicker,
 * passed as the signal's data, keeps dialog and reply together.
 */
#include "shell/gtk/window_services.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/utf8.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/startup_trace.h"

namespace pondrel::gtk {

namespace {

struct OpenPicker {
  GObjectPtr<GtkFileChooserNative> dialog;
  Reply reply;
};

void on_picker_response(GtkNativeDialog*, gint response, gpointer data) {
  // Taken back from the signal; freeing it also drops the dialog.
  std::unique_ptr<OpenPicker> picker(static_cast<OpenPicker*>(data));
  // Goes before the picker is freed, since the handler's data points at it.
  g_signal_handlers_disconnect_by_data(picker->dialog.get(), data);
  Json answer(nullptr);
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr filename(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(picker->dialog.get())));
    // An accepted dialog without a local path answers null, just as a cancel does.
    if (filename) {
      // File names may hold any bytes, but JSON text must be UTF-8.
      answer = platform::to_utf8_lossy(filename.get());
    }
  }
  picker->reply(std::move(answer));
}

// Asynchronous and modal over the main window; a cancel (Escape included) answers null.
void open_picker(GtkWindow* parent, GtkFileChooserAction action, const char* title,
                 const char* accept_label, const FileFilter* filter, const PickStart& start,
                 Reply reply) {
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(title, parent, action, accept_label, "_Cancel"));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Folder picking passes no filter; a filter without extensions adds none either, so the chooser
  // then hides no files by pattern.
  if (filter != nullptr && !filter->extensions.empty()) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter->name.c_str());
    for (const std::string& extension : filter->extensions) {
      gtk_file_filter_add_pattern(file_filter, extension_glob(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, file_filter);  // takes the floating reference
  }
  // A folder or file that is not there leaves the toolkit's own choice.
  gtk_file_chooser_set_show_hidden(chooser, start.show_hidden ? TRUE : FALSE);
  if (!start.folder.empty()) {
    gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
  }
  // Comes after the folder because selecting a file moves the chooser to that file's own
  // directory: folder /a with offer /b/x opens in /b.
  if (!start.offer.empty() && g_file_test(start.offer.c_str(), G_FILE_TEST_IS_REGULAR)) {
    gtk_file_chooser_set_filename(chooser, start.offer.c_str());
  }
  // Fetched before the move below hands the dialog to the picker.
  GtkNativeDialog* native = GTK_NATIVE_DIALOG(dialog.get());
  auto* picker = new OpenPicker{std::move(dialog), std::move(reply)};
  g_signal_connect(native, "response", G_CALLBACK(guarded<on_picker_response>), picker);
  gtk_native_dialog_show(native);
}

}  // namespace

void WindowServices::pick_folder(PickStart start, Reply reply) {
  open_picker(window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Select Folder", "_Select", nullptr,
              start, std::move(reply));
}

void WindowServices::pick_file(FileFilter filter, PickStart start, Reply reply) {
  open_picker(window_, GTK_FILE_CHOOSER_ACTION_OPEN, "Select File", "_Open", &filter, start,
              std::move(reply));
}

void WindowServices::set_title(std::string title, Reply reply) {
  gtk_window_set_title(window_, title.c_str());
  // The page may set many titles; only the first leaves a mark.
  trace_editor_ready();
  reply(Json(nullptr));
}

void WindowServices::notify_run_ended(RunEndedNotice notice, Reply reply) {
  // The user who looks at the window sees the run end there.
  GtkApplication* app = gtk_window_get_application(window_);
  // False tells the page that no notice was sent.
  if (app == nullptr || gtk_window_is_active(window_) != FALSE) {
    reply(Json(false));
    return;
  }
  auto sent = GObjectPtr<GNotification>::adopt(g_notification_new(notice.title.c_str()));
  g_notification_set_body(sent.get(), notice.body.c_str());
  // The "app." prefix addresses the application's action map, and the string target matches the
  // "s" parameter that action is registered with.
  const std::string action = std::string("app.") + kShowRunAction;
  g_notification_set_default_action_and_target_value(sent.get(), action.c_str(),
                                                     g_variant_new_string(notice.run_id.c_str()));
  // One notice per run: a second end of the same run replaces it.
  const std::string id = "run-" + notice.run_id;
  // Run id 7 gives the notice id "run-7".
  g_application_send_notification(G_APPLICATION(app), id.c_str(), sent.get());
  reply(Json(true));
}

}  // namespace pondrel::gtk
