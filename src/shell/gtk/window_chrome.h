#pragma once

#include <gtk/gtk.h>

namespace pondrel::gtk {

// What the header bar's primary menu and the app's keys need to know about the app.
struct ChromeInfo {
  const char* app_name;
  const char* app_id;  // also the icon's name
  const char* version;
  const char* website;
  const char* help_uri;  // the installed documentation
};

// The app action that shows the manual in the window; Help activates it where the desktop has no
// viewer for `help_uri`. Its owner (the window shell) adds it.
inline constexpr const char* kManualAction = "manual";

// Gives `window` a GNOME header bar carrying the window's title and a primary menu
// (Preferences, Keyboard Shortcuts, Help, About), a shortcuts window listing the app's keys, the
// app actions "shortcuts", "help", "about" and "menu", and the keys of every app action in the
// shortcuts table (shell/shortcuts.h).
void add_window_chrome(GtkApplication* app, GtkApplicationWindow* window, const ChromeInfo& info);

// The default size of the content (below the header bar, which add_window_chrome gave the window
// first), made no larger than the work area of the monitor the window will open on.
void fit_default_size(GtkWindow* window, int width, int height);

}  // namespace pondrel::gtk
