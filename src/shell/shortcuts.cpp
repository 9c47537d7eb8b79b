/*
 * Renders the shortcut table in two forms: a single accelerator as readable key names, and the
 * whole table as GtkBuilder XML. The XML keeps the accelerators in GTK's own spelling and does not
 * go through the readable form. Both are built anew on each call from the arguments alone.
 */
#include "shell/shortcuts.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace pondrel {

namespace {

// Enough for text between tags, not for attribute values, as quotes are left alone. Accelerators
// depend on it: "<Control>n" has to be written as "&lt;Control&gt;n" or it would be read as an
// element.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Only `value` is escaped; `name` goes into an attribute as it is, so it must be a plain property
// name.
std::string property(std::string_view name, std::string_view value, std::string_view indent) {
  return std::string(indent) + "<property name=\"" + std::string(name) + "\">" + escaped(value) +
         "</property>\n";
}

}  // namespace

std::string shortcut_keys(std::string_view accelerator) {
  static constexpr std::pair<std::string_view, std::string_view> kModifiers[] = {
      {"<Control>", "Ctrl+"}, {"<Primary>", "Ctrl+"}, {"<Shift>", "Shift+"}, {"<Alt>", "Alt+"}};
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"Return", "Enter"}, {"question", "?"}, {"comma", ","}};
  std::string out;
  bool found = true;
  // Strips modifiers from the front until a full pass finds none, so they may come in any order
  // and are shown in the order written. "<Shift><Control>n" loses <Shift> in the first pass and
  // <Control> in the second, giving "Shift+Ctrl+N".
  while (found) {
    found = false;
    for (const auto& [modifier, shown] : kModifiers) {
      if (accelerator.starts_with(modifier)) {
        out += shown;
        accelerator.remove_prefix(modifier.size());
        found = true;
      }
    }
  }
  // What is left is compared whole, so "comma" becomes "," while a key not listed, such as "F10",
  // falls through to the end unchanged.
  for (const auto& [key, shown] : kKeys) {
    if (accelerator == key) {
      return out + std::string(shown);
    }
  }
  if (accelerator.size() == 1 && accelerator[0] >= 'a' && accelerator[0] <= 'z') {
    return out + static_cast<char>(accelerator[0] - 'a' + 'A');
  }
  return out + std::string(accelerator);
}

std::string shortcuts_window_ui(std::span<const Shortcut> shortcuts) {
  // Collects each section once, in order of first appearance. The loop below scans all shortcuts
  // again for every section, so entries of one section end up in one group even when they are not
  // adjacent in the table.
  std::vector<std::string_view> sections;
  for (const Shortcut& shortcut : shortcuts) {
    if (std::find(sections.begin(), sections.end(), shortcut.section) == sections.end()) {
      sections.push_back(shortcut.section);
    }
  }
  std::string ui =
      "<interface>\n"
      "  <object class=\"GtkShortcutsWindow\" id=\"shortcuts\">\n"
      "    <property name=\"modal\">True</property>\n"
      // Its header bar shows a title of its own; this one names the window to the desktop.
      "    <property name=\"title\">Shortcuts</property>\n"
      "    <child>\n"
      "      <object class=\"GtkShortcutsSection\">\n"
      "        <property name=\"visible\">True</property>\n"
      "        <property name=\"section-name\">shortcuts</property>\n";
  for (const std::string_view section : sections) {
    ui +=
        "        <child>\n"
        "          <object class=\"GtkShortcutsGroup\">\n"
        "            <property name=\"visible\">True</property>\n" +
        property("title", section, "            ");
    for (const Shortcut& shortcut : shortcuts) {
      if (shortcut.section != section) {
        continue;
      }
      ui +=
          "            <child>\n"
          "              <object class=\"GtkShortcutsShortcut\">\n"
          "                <property name=\"visible\">True</property>\n" +
          property("title", shortcut.title, "                ") +
          property("accelerator", shortcut.accelerator, "                ") +
          "              </object>\n"
          "            </child>\n";
    }
    ui +=
        "          </object>\n"
        "        </child>\n";
  }
  return ui +
         "      </object>\n"
         "    </child>\n"
         "  </object>\n"
         "</interface>\n";
}

}  // namespace pondrel
