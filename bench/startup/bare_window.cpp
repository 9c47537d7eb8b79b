// The baseline of the start-up benchmark: a bare GTK 3 + WebKitGTK window of the app's size
// loading a one-script page that posts one message. Prints
// "pondrel-trace first-message MICROSECONDS" (since the Unix epoch) when the message arrives,
// then keeps running until it is closed or killed. Built by bench/startup/run.sh.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

namespace {

const char* const page =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bare</title></head>"
    "<body><div id=\"app\">Loading...</div><script>"
    "window.webkit.messageHandlers.bare.postMessage('ready');"
    "</script></body></html>";

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool seen = false;
  if (seen) {
    return;
  }
  seen = true;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  (void)std::fprintf(stderr, "pondrel-trace first-message %lld\n",
                     static_cast<long long>(now.count()));
  (void)std::fflush(stderr);
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    (void)std::fputs("bare_window: cannot open a display\n", stderr);
    return 1;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 720, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
