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

// Gives `window` a GNOME header bar carrying the window's title and a primary menu (Keyboard
// Shortcuts, Help, About), a shortcuts window listing the app's keys, and the app actions
// "shortcuts", "help", "about" and "menu" with their keys (Ctrl+?, F1, F10).
void add_window_chrome(GtkApplication* app, GtkApplicationWindow* window, const ChromeInfo& info);

// The default size, made no larger than the work area of the monitor the window will open on.
void fit_default_size(GtkWindow* window, int width, int height);

}  // namespace pondrel::gtk
