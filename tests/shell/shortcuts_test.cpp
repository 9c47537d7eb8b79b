/*
 * Checks how the app's keyboard shortcuts are presented, and that the real shortcut table has no
 * clashes. The first two tests pass their own literals to the two presenting functions and judge
 * the returned strings, so they hold whatever the app's table contains. The last one walks
 * kShortcuts itself.
 */
#include "shell/shortcuts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace pondrel {
namespace {

using ::testing::HasSubstr;

// Key names are translated, not just copied: Return reads as Enter, question as its character, and
// a letter is upper-cased. <Primary> and <Control> both read as Ctrl.
TEST(ShortcutKeys, ReadAsTheUserTypesThem) {
  const struct {
    const char* accelerator;
    const char* keys;
  } cases[] = {
      {"<Control>n", "Ctrl+N"},
      {"<Control>Return", "Ctrl+Enter"},
      {"<Control>question", "Ctrl+?"},
      {"<Control>comma", "Ctrl+,"},
      {"<Primary><Shift>z", "Ctrl+Shift+Z"},
      {"F10", "F10"},
      {"<Alt>F4", "Alt+F4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    EXPECT_EQ(shortcut_keys(c.accelerator), c.keys);
  }
}

// The window shows what the table says: each key under its section's group, in table order, the
// groups in the order their sections first appear.
TEST(ShortcutsWindow, ListsTheTableUnderItsSections) {
  // The third row returns to a section already seen, so opening a group at each change of section
  // would give three groups, not two. The ampersand and angle brackets must come out escaped in
  // the XML.
  const Shortcut table[] = {
      {"b", "<Control>b", "Bold & loud", "Text", KeyTaker::app},
      {"f", "F2", "Find", "Search", KeyTaker::page},
      {"i", "<Control>i", "Italic", "Text", KeyTaker::app},
  };
  const std::string ui = shortcuts_window_ui(table);
  const std::string expected_order[] = {
      "<property name=\"title\">Text</property>",
      "<property name=\"title\">Bold &amp; loud</property>",
      "<property name=\"accelerator\">&lt;Control&gt;b</property>",
      "<property name=\"title\">Italic</property>",
      "<property name=\"accelerator\">&lt;Control&gt;i</property>",
      "<property name=\"title\">Search</property>",
      "<property name=\"title\">Find</property>",
      "<property name=\"accelerator\">F2</property>",
  };
  // Each search starts after the previous match, so a part found only earlier in the text fails.
  // The ASSERT stops before npos could be used to compute the next start.
  std::size_t at = 0;
  for (const std::string& part : expected_order) {
    SCOPED_TRACE(part);
    const std::size_t found = ui.find(part, at);
    ASSERT_NE(found, std::string::npos) << ui;
    at = found + part.size();
  }
  // The ordered search skips over anything unexpected between its parts; these counts catch a
  // surplus entry or group.
  std::size_t shortcuts = 0;
  std::size_t groups = 0;
  for (std::size_t i = ui.find("GtkShortcutsShortcut"); i != std::string::npos;
       i = ui.find("GtkShortcutsShortcut", i + 1)) {
    ++shortcuts;
  }
  for (std::size_t i = ui.find("GtkShortcutsGroup"); i != std::string::npos;
       i = ui.find("GtkShortcutsGroup", i + 1)) {
    ++groups;
  }
  EXPECT_EQ(shortcuts, 3u);
  EXPECT_EQ(groups, 2u);
  EXPECT_THAT(ui, HasSubstr("<object class=\"GtkShortcutsWindow\" id=\"shortcuts\">"));
}

// A key taken twice would do one thing only; a name twice would give two keys one action.
TEST(Shortcuts, EachKeyAndNameIsTakenOnce) {
  // The views are compared by their text, so two separate literals with equal characters count as
  // a duplicate.
  std::set<std::string_view> accelerators;
  std::set<std::string_view> names;
  for (const Shortcut& shortcut : kShortcuts) {
    EXPECT_TRUE(accelerators.insert(shortcut.accelerator).second) << shortcut.accelerator;
    EXPECT_TRUE(names.insert(shortcut.name).second) << shortcut.name;
  }
}

}  // namespace
}  // namespace pondrel
