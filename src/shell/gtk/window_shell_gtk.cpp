// The real window: GTK 3 + WebKitGTK showing the embedded page, with the script bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.h"
#include "shell/gtk/color_scheme.h"
#include "shell/gtk/desktop_behaviour.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/script_bridge.h"
#include "shell/gtk/startup_trace.h"
#include "shell/gtk/window_chrome.h"
#include "shell/gtk/window_services.h"
#include "shell/page_assets.h"
#include "shell/window_shell.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {

namespace {

using gtk::GObjectPtr;
using gtk::guarded;

constexpr const char* program_name = "pondrel-ui";
// The installed desktop file and icon carry this name; docks match windows to them by it.
constexpr const char* application_id = PONDREL_APP_ID;
constexpr const char* window_title = "Pondrel";
// What the desktop calls the app: the desktop file's name, the page's dialogs' title.
constexpr const char* app_name = "Pondrel UI";
constexpr const char* website = "https://pondrel.org/";
// The manual page is the documentation the package installs; the desktop's help viewer shows it,
// else the window (the "manual" action).
constexpr const char* help_uri = "man:pondrel-ui(1)";
constexpr int window_width = 720;
constexpr int window_height = 760;
constexpr int min_width = 600;
constexpr int min_height = 500;

// PONDREL_AUTOMATION set (not empty, not "0") lets WebKitWebDriver drive the window.
bool automation_requested() {
  const char* value = std::getenv("PONDREL_AUTOMATION");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

WebKitWebView* main_view_for_automation(WebKitAutomationSession*, gpointer main_view) {
  return WEBKIT_WEB_VIEW(main_view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, program_name);
  webkit_application_info_set_version(info, PONDREL_VERSION_MAJOR, PONDREL_VERSION_MINOR,
                                      PONDREL_VERSION_PATCH);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(guarded<main_view_for_automation>), view);
}

// Holds the default main context for the main thread while it lives.
class MainContextOwnership {
 public:
  MainContextOwnership() { g_main_context_acquire(g_main_context_default()); }
  MainContextOwnership(const MainContextOwnership&) = delete;
  MainContextOwnership& operator=(const MainContextOwnership&) = delete;
  ~MainContextOwnership() { g_main_context_release(g_main_context_default()); }
};

// The installed icon when the icon theme has it, else the embedded logo, once the window is up.
gboolean set_window_icon(gpointer window) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), application_id) != FALSE) {
    gtk_window_set_icon_name(GTK_WINDOW(window), application_id);
    return G_SOURCE_REMOVE;
  }
  const PageAsset* logo = find_page_asset(embedded_page(), "/logo.png");
  if (logo == nullptr) {
    return G_SOURCE_REMOVE;
  }
  auto bytes = inflate_page_asset(*logo);
  if (!bytes) {
    return G_SOURCE_REMOVE;
  }
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(
      bytes->data(), static_cast<gssize>(bytes->size()), nullptr));
  auto icon =
      GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
  if (icon) {
    gtk_window_set_icon(GTK_WINDOW(window), icon.get());
  }
  return G_SOURCE_REMOVE;
}

// What the shell's callbacks share; lives in run_window_shell's frame, longer than the loop.
struct Shell {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool close_requested = false;  // the page is writing pending edits
  bool may_close = false;        // it has, or took too long
  guint close_timeout = 0;
};

// Calls the page's hook for the shell (see ui/src/lib/bridge.ts), `arguments` an a{sv} or null.
void call_page(Shell& shell, const char* body, GVariant* arguments, GAsyncReadyCallback done) {
  webkit_web_view_call_async_javascript_function(shell.view, body, -1, arguments, nullptr, nullptr,
                                                 nullptr, done, &shell);
}

void log_page_failure(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error)) {
    g_object_unref(value);
  }
  if (error != nullptr) {
    (void)std::fprintf(stderr, "%s: the page failed: %s\n", program_name, error->message);
    g_error_free(error);
  }
}

void close_now(Shell& shell) {
  if (shell.may_close) {
    return;
  }
  shell.may_close = true;
  if (shell.close_timeout != 0) {
    g_source_remove(shell.close_timeout);
    shell.close_timeout = 0;
  }
  gtk_window_close(shell.window);
}

// Closing first lets the page write an edit still waiting for its pause, as any other action
// does; a page that does not answer in time does not keep the window open.
constexpr guint close_wait_ms = 5000;

gboolean close_after_wait(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.close_timeout = 0;
  close_now(shell);
  return G_SOURCE_REMOVE;
}

void close_after_page(GObject* view, GAsyncResult* result, gpointer data) {
  log_page_failure(view, result, nullptr);
  close_now(*static_cast<Shell*>(data));
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.may_close) {
    return FALSE;
  }
  if (!shell.close_requested) {
    shell.close_requested = true;
    shell.close_timeout = g_timeout_add(close_wait_ms, guarded<close_after_wait>, &shell);
    call_page(shell, "await window.pondrelShell?.beforeClose();", nullptr,
              guarded<close_after_page>);
  }
  return TRUE;
}

void on_open_folder(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  gtk_window_present(shell.window);
  const auto folder = accept_handed_over_folder(g_variant_get_string(parameter, nullptr));
  // The window the user looks at says why a folder was not opened; the start that named it has
  // left already. Either text reaches the page as an argument, never as script.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  if (!folder) {
    g_variant_dict_insert_value(&arguments, "problem",
                                g_variant_new_string(folder.error().c_str()));
    call_page(shell, "await window.pondrelShell?.folderNotOpened(problem);",
              g_variant_dict_end(&arguments), guarded<log_page_failure>);
    return;
  }
  g_variant_dict_insert_value(&arguments, "path", g_variant_new_string(folder->c_str()));
  call_page(shell, "await window.pondrelShell?.openFolder(path);", g_variant_dict_end(&arguments),
            guarded<log_page_failure>);
}

// A run's notice was clicked: the Runs view opens at that run. The id reaches the page as an
// argument, never as script text: any program on the session bus can activate the action.
void on_show_run(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  gtk_window_present(shell.window);
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "runId",
                              g_variant_new_string(g_variant_get_string(parameter, nullptr)));
  call_page(shell, "await window.pondrelShell?.showRun(runId);", g_variant_dict_end(&arguments),
            guarded<log_page_failure>);
}

// Ctrl+N: the page asks for the new launch's name.
void on_new_launch(GSimpleAction*, GVariant*, gpointer data) {
  call_page(*static_cast<Shell*>(data), "await window.pondrelShell?.newLaunch();", nullptr,
            guarded<log_page_failure>);
}

// Help without a viewer for manual pages: the page shows the manual itself.
void on_manual(GSimpleAction*, GVariant*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  gtk_window_present(shell.window);
  call_page(shell, "await window.pondrelShell?.showManual();", nullptr, guarded<log_page_failure>);
}

// Ctrl+, and the primary menu: the page shows its Preferences.
void on_preferences(GSimpleAction*, GVariant*, gpointer data) {
  call_page(*static_cast<Shell*>(data), "await window.pondrelShell?.showPreferences();", nullptr,
            guarded<log_page_failure>);
}

void on_close(GSimpleAction*, GVariant*, gpointer data) {
  gtk_window_close(static_cast<Shell*>(data)->window);
}

// Titles, chrome and sizes the window, puts the page in it and shows it.
void show_window(GtkApplication* app, GtkWidget* window_widget, GtkWidget* view_widget,
                 Shell& shell) {
  GtkWindow* window = GTK_WINDOW(window_widget);
  gtk_window_set_title(window, window_title);
  gtk::add_window_chrome(app, GTK_APPLICATION_WINDOW(window_widget),
                         {app_name, application_id, PONDREL_VERSION, website, help_uri});
  gtk::fit_default_size(window, window_width, window_height);
  // The minimum is the content's too: the window's is that plus the header bar and frame.
  gtk_widget_set_size_request(view_widget, min_width, min_height);
  gtk_window_set_resizable(window, TRUE);
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  g_signal_connect(window, "delete-event", G_CALLBACK(guarded<on_delete_event>), &shell);
  g_signal_connect_swapped(app, "activate", G_CALLBACK(gtk_window_present), window);
  gtk_widget_show_all(window_widget);
  gtk_window_present(window);
  gtk_widget_grab_focus(view_widget);
  gtk::trace_startup("window-shown");
}

}  // namespace

int run_window_shell(const AppState& state, std::span<const Command> commands,
                     const HandOver& hand_over) {
  gtk::trace_startup("main");
  // The program name is the Wayland app id and, with the class (set after GTK's own start, which
  // derives one), the X11 WM_CLASS.
  g_set_prgname(application_id);
  g_set_application_name(app_name);
  // GTK sees no arguments: the command line was read before.
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    (void)std::fprintf(stderr,
                       "%s: could not run the application: cannot open a display "
                       "(is DISPLAY or WAYLAND_DISPLAY set?)\n",
                       program_name);
    return 1;
  }
  gdk_set_program_class(application_id);
  gtk::trace_startup("gtk-ready");

  // One instance per session: a second start hands its folder to the first and leaves. Without
  // a session bus every start is a first one.
  Shell shell;
  auto app = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(application_id, G_APPLICATION_DEFAULT_FLAGS));
  const GActionEntry actions[] = {
      {"open-folder", guarded<on_open_folder>, "s", nullptr, nullptr, {}},
      {"close", guarded<on_close>, nullptr, nullptr, nullptr, {}},
      {"new-launch", guarded<on_new_launch>, nullptr, nullptr, nullptr, {}},
      {"preferences", guarded<on_preferences>, nullptr, nullptr, nullptr, {}},
      {gtk::kShowRunAction, guarded<on_show_run>, "s", nullptr, nullptr, {}},
      {gtk::kManualAction, guarded<on_manual>, nullptr, nullptr, nullptr, {}},
      {"quit", guarded<on_close>, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app.get()), actions, G_N_ELEMENTS(actions), &shell);
  GError* register_error = nullptr;
  if (g_application_register(G_APPLICATION(app.get()), nullptr, &register_error) == FALSE) {
    (void)std::fprintf(stderr, "%s: could not run the application: %s\n", program_name,
                       register_error->message);
    g_error_free(register_error);
    return 1;
  }
  if (g_application_get_is_remote(G_APPLICATION(app.get())) != FALSE) {
    if (!hand_over.folder.empty()) {
      g_action_group_activate_action(G_ACTION_GROUP(app.get()), "open-folder",
                                     g_variant_new_string(hand_over.folder.c_str()));
    }
    // Raises the first instance's window, sends what is queued and leaves.
    const int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    return hand_over.problem.empty() ? status : 1;
  }

  // Answers from workers always go through the main loop, also while the window closes.
  MainContextOwnership main_context;
  const bool automation = automation_requested();
  // The web process and the page load start first, and run while the window is built; the
  // context is made before the dispatcher's workers exist (page_view.cpp).
  gtk::PageView page = gtk::make_page_view(automation);
  Dispatcher dispatcher(state, commands);
  GtkWidget* view_widget = GTK_WIDGET(page.view);
  WebKitWebView* view = page.view;

  GtkWidget* window_widget = gtk_application_window_new(app.get());
  GtkWindow* window = GTK_WINDOW(window_widget);
  shell.window = window;
  shell.view = view;
  gtk::use_desktop_behaviour(view, window, app_name);
  gtk::WindowServices services(window);
  gtk::ScriptBridge script_bridge(dispatcher, services);
  script_bridge.attach(page.content.get());
  if (automation) {
    g_signal_connect(page.context.get(), "automation-started",
                     G_CALLBACK(guarded<on_automation_started>), view);
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window_widget);
  }
  webkit_web_view_load_uri(view, gtk::page_uri);
  gtk::trace_startup("load-started");

  show_window(app.get(), window_widget, view_widget, shell);

  gtk::follow_desktop_color_scheme(page.content.get());
  g_idle_add_full(G_PRIORITY_LOW, guarded<set_window_icon>, g_object_ref(window), g_object_unref);

  // The window holds the application: closing it ends the loop.
  g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  // The window is gone; a command still running on the pool (an engine probe, one started ahead
  // of the page, a clean) has nobody left to answer and writes nothing, so the process does not
  // wait for it. A file command writes what the page asked for, so it finishes first.
  dispatcher.finish_serial_commands();
  (void)std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace pondrel
