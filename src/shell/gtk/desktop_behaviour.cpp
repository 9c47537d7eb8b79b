/*
 * Replaces browser habits of a web view through signal handlers that use_desktop_behaviour
 * connects. A script dialog becomes a GTK dialog that does not block: on_script_dialog builds it
 * and returns, on_dialog_response records the answer and destroys it, and finish_script_dialog
 * then releases the waiting page. The context menu and key handlers pass their decisions to
 * remove_navigation_items and is_reload_key. The view and window must be there when the handlers
 * are connected.
 */
#include "shell/gtk/desktop_behaviour.h"

#include <gdk/gdkkeysyms.h>

#include "shell/gtk/guarded.h"

namespace pondrel::gtk {

namespace {

// Belongs to the desktop dialog: the page's call is answered when the dialog goes, however it
// goes.
struct DialogContext {
  // A counted reference, taken in on_script_dialog, because the dialog outlasts the signal that
  // delivered it.
  WebKitScriptDialog* script_dialog;
  GtkWidget* entry;  // the prompt's text field, else null
};

// Runs as the destroy notify of the data attached to the GTK dialog, so it also answers the page
// when the dialog goes with its parent window and no response was ever given. Closing comes before
// the unref, which may free the script dialog.
void finish_script_dialog(gpointer data) {
  auto* context = static_cast<DialogContext*>(data);
  webkit_script_dialog_close(context->script_dialog);
  webkit_script_dialog_unref(context->script_dialog);
  delete context;
}

// Only OK accepts. Cancel, Escape and the window's close button arrive as other responses, so a
// confirm gets FALSE and a prompt gets null.
void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* context = static_cast<DialogContext*>(data);
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(context->script_dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(context->script_dialog, accepted ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // No text answers null, as a cancelled prompt does in a browser.
      webkit_script_dialog_prompt_set_text(
          context->script_dialog,
          accepted ? gtk_entry_get_text(GTK_ENTRY(context->entry)) : nullptr);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  // Kept last: destroying the dialog takes the entry with it and leads to finish_script_dialog,
  // which frees context.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Both pointers are borrowed: the window and the name's characters must stay valid as long as the
// handler is connected to the view.
struct DialogOwner {
  GtkWindow* window;
  const char* app_name;
};

void free_owner(gpointer data, GClosure*) {
  delete static_cast<DialogOwner*>(data);
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* script_dialog, gpointer data) {
  const auto* owner = static_cast<const DialogOwner*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script_dialog);
  const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  // The page's message goes in as an argument to "%s", so a percent sign in it is plain text.
  GtkWidget* dialog = gtk_message_dialog_new(
      owner->window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, asks ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
      "%s", webkit_script_dialog_get_message(script_dialog));
  gtk_window_set_title(GTK_WINDOW(dialog), owner->app_name);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry),
                       webkit_script_dialog_prompt_get_default_text(script_dialog));
    // Enter in the text field then triggers the default response, OK, set above.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
    // Shown on its own, because gtk_widget_show on the dialog does not show its children.
    gtk_widget_show(entry);
  }
  // The page waits for the answer while the dialog is open; the view keeps running.
  auto* context = new DialogContext{webkit_script_dialog_ref(script_dialog), entry};
  // The dialog owns context from here on; the response handler below borrows the same pointer,
  // which is valid while the dialog exists.
  g_object_set_data_full(G_OBJECT(dialog), "pondrel-script-dialog", context,
                         guarded<finish_script_dialog>);
  g_signal_connect(dialog, "response", G_CALLBACK(guarded<on_dialog_response>), context);
  gtk_widget_show(dialog);
  // TRUE tells WebKit the dialog is handled, so it does not show one of its own.
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  // An empty menu is not shown at all.
  return remove_navigation_items(menu) ? FALSE : TRUE;
}

// TRUE ends the key press here, before the page sees it; other keys go on as usual.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  return is_reload_key(event->keyval, static_cast<GdkModifierType>(event->state)) ? TRUE : FALSE;
}

}  // namespace

bool remove_navigation_items(WebKitContextMenu* menu) {
  // Collected first: removing while walking the list would skip items.
  GList* doomed = nullptr;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* menu_item = static_cast<WebKitContextMenuItem*>(item->data);
    switch (webkit_context_menu_item_get_stock_action(menu_item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        doomed = g_list_prepend(doomed, menu_item);
        break;
      default:
        break;
    }
  }
  for (GList* item = doomed; item != nullptr; item = item->next) {
    webkit_context_menu_remove(menu, static_cast<WebKitContextMenuItem*>(item->data));
  }
  // Frees the list's nodes only; the items belonged to the menu.
  g_list_free(doomed);
  // Separators alone make no menu.
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    if (webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(item->data)) ==
        FALSE) {
      return true;
    }
  }
  return false;
}

bool is_reload_key(guint keyval, GdkModifierType state) {
  // Drops lock keys such as Caps Lock, then Shift. Ctrl+Shift+R leaves just Control and matches,
  // while Ctrl+Alt+R keeps Alt as well and does not.
  const auto modifiers = state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
  switch (keyval) {
    case GDK_KEY_F5:
      return modifiers == 0 || modifiers == GDK_CONTROL_MASK;
    case GDK_KEY_r:
    // Shift or Caps Lock turns the key value into the capital, so both are listed. A plain r has
    // no modifier left and can still be typed.
    case GDK_KEY_R:
      return modifiers == GDK_CONTROL_MASK;
    default:
      return false;
  }
}

void use_desktop_behaviour(WebKitWebView* view, GtkWindow* window, const char* app_name) {
  // The connection owns the DialogOwner: free_owner deletes it when the handler is disconnected or
  // the view goes.
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(guarded<on_script_dialog>),
                        new DialogOwner{window, app_name}, free_owner, GConnectFlags{});
  g_signal_connect(view, "context-menu", G_CALLBACK(guarded<on_context_menu>), nullptr);
  // Ahead of the view, which would otherwise take the key.
  g_signal_connect(window, "key-press-event", G_CALLBACK(guarded<on_key_press>), nullptr);
}

}  // namespace pondrel::gtk
