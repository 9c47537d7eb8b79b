/*
 * Tests two desktop rules for the web view: which context menu items survive, and which key
 * presses count as a reload. Menus are described as plain lists of stock actions; menu_of builds a
 * real WebKit menu from such a list and actions_of reads it back, so the result can be compared as
 * a vector. The key test needs no window or event, only key values and modifier masks.
 */
#include "shell/gtk/desktop_behaviour.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <vector>

namespace pondrel::gtk {
namespace {

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  // The list belongs to the menu, so it is walked but not freed.
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    actions.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
  }
  return actions;
}

// NO_ACTION stands for a separator here because that is also the stock action WebKit reports for
// one, so a list survives the round trip through actions_of.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const WebKitContextMenuAction action : actions) {
    webkit_context_menu_append(menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                         ? webkit_context_menu_item_new_separator()
                                         : webkit_context_menu_item_new_from_stock_action(action));
  }
  return menu;
}

TEST(DesktopBehaviour, ContextMenusOfferNoNavigation) {
  // Without a display this returns false and fails the test, where gtk_init would end the whole
  // process.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  constexpr auto separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  struct Case {
    const char* name;
    std::vector<WebKitContextMenuAction> before;
    std::vector<WebKitContextMenuAction> after;
    // The expected return value: false when no item but separators is left, so there is nothing
    // worth showing.
    bool shown;
  };
  const Case cases[] = {
      {"page background",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {},
       false},
      {"text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       true},
      {"selection with navigation",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator},
       true},
      {"separators left alone", {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator}, {separator}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitContextMenu* menu = menu_of(c.before);
    // The menu is changed in place, so the call must come before actions_of reads what remains.
    EXPECT_EQ(remove_navigation_items(menu), c.shown);
    EXPECT_EQ(actions_of(menu), c.after);
    g_object_unref(menu);
  }
}

TEST(DesktopBehaviour, ReloadKeysAreTheBrowsersOnes) {
  struct Case {
    guint key;
    guint modifiers;
    bool reloads;
  };
  // Shift changes the key value itself, from GDK_KEY_r to GDK_KEY_R, so both forms are covered.
  // Alt (MOD1) rules a reload out even when Control is held too, and R alone is ordinary typing.
  const Case cases[] = {
      {GDK_KEY_F5, 0, true},
      {GDK_KEY_F5, GDK_CONTROL_MASK, true},
      {GDK_KEY_F5, GDK_SHIFT_MASK, true},
      {GDK_KEY_r, GDK_CONTROL_MASK, true},
      {GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, true},
      // Num Lock and Caps Lock make no difference.
      {GDK_KEY_r, GDK_CONTROL_MASK | GDK_MOD2_MASK | GDK_LOCK_MASK, true},
      {GDK_KEY_r, 0, false},
      {GDK_KEY_r, GDK_MOD1_MASK | GDK_CONTROL_MASK, false},
      {GDK_KEY_F5, GDK_MOD1_MASK, false},
      {GDK_KEY_q, GDK_CONTROL_MASK, false},
  };
  for (const Case& c : cases) {
    // The mask is shown as a decimal number: Control+r gives "r with 4".
    SCOPED_TRACE(gdk_keyval_name(c.key) + std::string(" with ") + std::to_string(c.modifiers));
    EXPECT_EQ(is_reload_key(c.key, static_cast<GdkModifierType>(c.modifiers)), c.reloads);
  }
}

}  // namespace
}  // namespace pondrel::gtk
