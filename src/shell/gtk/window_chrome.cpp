// The window's GNOME parts: header bar, primary menu, shortcuts window, About and Help.
#include "shell/gtk/window_chrome.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guarded.h"
#include "shell/shortcuts.h"

namespace pondrel::gtk {

namespace {

struct Chrome {
  ChromeInfo info;
  GtkWindow* window;
  GtkWidget* menu_button = nullptr;
};

// F10 opens the primary menu, as in every GNOME app.
void on_menu(GSimpleAction*, GVariant*, gpointer data) {
  auto* button = static_cast<Chrome*>(data)->menu_button;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
}

void on_shortcuts(GSimpleAction*, GVariant*, gpointer data) {
  auto* window = static_cast<Chrome*>(data)->window;
  // The application window shows its help overlay through its own action.
  g_action_group_activate_action(G_ACTION_GROUP(window), "show-help-overlay", nullptr);
}

void on_about(GSimpleAction*, GVariant*, gpointer data) {
  const auto& chrome = *static_cast<Chrome*>(data);
  const char* authors[] = {"The Pondrel UI developers", nullptr};
  gtk_show_about_dialog(
      chrome.window, "program-name", chrome.info.app_name, "version", chrome.info.version,
      "comments", "Edits and starts launch configurations for the pondrel launcher.",
      "logo-icon-name", chrome.info.app_id, "website", chrome.info.website, "authors", authors,
      "copyright", "\u00a9 2026 The Pondrel UI developers", "license-type", GTK_LICENSE_CUSTOM,
      "license",
      "All rights reserved. No license to copy, change or distribute this software is granted "
      "beyond installing and running it.",
      nullptr);
}

// The installed manual page in the desktop's help viewer; where there is none (no yelp), or it
// fails, the window's own "manual" action shows the page in the window, so Help is never nothing.
void on_help(GSimpleAction*, GVariant*, gpointer data) {
  const auto& chrome = *static_cast<Chrome*>(data);
  const std::string_view uri(chrome.info.help_uri);
  const std::string scheme(uri.substr(0, uri.find(':')));
  auto viewer = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
  if (viewer) {
    GError* error = nullptr;
    if (gtk_show_uri_on_window(chrome.window, chrome.info.help_uri, GDK_CURRENT_TIME, &error) !=
        FALSE) {
      return;
    }
    (void)std::fprintf(stderr, "%s: cannot open %s: %s\n", chrome.info.app_id, chrome.info.help_uri,
                       error->message);
    g_clear_error(&error);
  }
  GtkApplication* app = gtk_window_get_application(chrome.window);
  g_action_group_activate_action(G_ACTION_GROUP(app), kManualAction, nullptr);
}

GtkWidget* primary_menu_button() {
  auto menu = GObjectPtr<GMenu>::adopt(g_menu_new());
  g_menu_append(menu.get(), "_Preferences", "app.preferences");
  g_menu_append(menu.get(), "_Keyboard Shortcuts", "app.shortcuts");
  g_menu_append(menu.get(), "_Help", "app.help");
  g_menu_append(menu.get(), "_About Pondrel UI", "app.about");
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu.get()));
  gtk_button_set_image(GTK_BUTTON(button),
                       gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(button, "Main Menu");
  AtkObject* accessible = gtk_widget_get_accessible(button);
  atk_object_set_name(accessible, "Main Menu");
  return button;
}

}  // namespace

void add_window_chrome(GtkApplication* app, GtkApplicationWindow* window, const ChromeInfo& info) {
  // Lives as long as the window.
  auto* chrome = new Chrome{info, GTK_WINDOW(window)};
  g_object_set_data_full(G_OBJECT(window), "pondrel-chrome", chrome,
                         [](gpointer data) { delete static_cast<Chrome*>(data); });

  const GActionEntry actions[] = {
      {"shortcuts", guarded<on_shortcuts>, nullptr, nullptr, nullptr, {}},
      {"help", guarded<on_help>, nullptr, nullptr, nullptr, {}},
      {"about", guarded<on_about>, nullptr, nullptr, nullptr, {}},
      {"menu", guarded<on_menu>, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app), actions, G_N_ELEMENTS(actions), chrome);
  // Every key the app takes, its own actions' (quit, close, new launch) with these.
  for (const Shortcut& shortcut : kShortcuts) {
    if (shortcut.taker == KeyTaker::app) {
      const std::string action = "app." + std::string(shortcut.name);
      const std::string accelerator(shortcut.accelerator);
      const char* const keys[] = {accelerator.c_str(), nullptr};
      gtk_application_set_accels_for_action(app, action.c_str(), keys);
    }
  }

  // The keys the app handles itself, and the page's own (Ctrl+Enter), listed together.
  const std::string shortcuts_ui = shortcuts_window_ui();
  auto builder = GObjectPtr<GtkBuilder>::adopt(
      gtk_builder_new_from_string(shortcuts_ui.c_str(), static_cast<gssize>(shortcuts_ui.size())));
  // The window takes over the overlay.
  gtk_application_window_set_help_overlay(
      window, GTK_SHORTCUTS_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts")));

  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  chrome->menu_button = primary_menu_button();
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), chrome->menu_button);
  gtk_widget_show_all(bar);
  // Taking a header bar, the window takes the bar's title as its own (the X11 WM_NAME too): it
  // gets the window's first, and the window passes it every later one (the page sets them).
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), gtk_window_get_title(GTK_WINDOW(window)));
  gtk_window_set_titlebar(GTK_WINDOW(window), bar);
}

void fit_default_size(GtkWindow* window, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor != nullptr) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    // The size is the content's; the header bar comes on top of it.
    int bar_height = 0;
    if (GtkWidget* bar = gtk_window_get_titlebar(window)) {
      gtk_widget_get_preferred_height(bar, nullptr, &bar_height);
    }
    if (area.width > 0 && area.height > bar_height) {
      width = std::min(width, area.width);
      height = std::min(height, area.height - bar_height);
    }
  }
  gtk_window_set_default_size(window, width, height);
}

}  // namespace pondrel::gtk
