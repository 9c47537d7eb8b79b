#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pondrel::gtk {

// Makes the web view behave like a desktop window rather than a browser: the page's
// alert/confirm/prompt boxes are the desktop's own dialogs titled `app_name`, context menus
// offer no navigation, and no key reloads the page (a reload drops unsaved edits).
void use_desktop_behaviour(WebKitWebView* view, GtkWindow* window, const char* app_name);

// Takes Back, Forward, Stop and Reload out of a context menu; whether anything but separators
// is left.
bool remove_navigation_items(WebKitContextMenu* menu);

// Whether a key press would reload the page: F5 and Ctrl+R, with or without Shift.
bool is_reload_key(guint keyval, GdkModifierType state);

}  // namespace pondrel::gtk
