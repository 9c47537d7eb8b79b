#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

// The app's keys, once: the window's accelerators, its shortcuts window and, through the command
// contract, the page's help are all made from this table.

namespace pondrel {

enum class KeyTaker {
  app,   // activates the application action "app.<name>"
  page,  // the page handles the key press itself
};

struct Shortcut {
  std::string_view name;
  std::string_view accelerator;  // as GTK spells it: "<Control>n"
  std::string_view title;        // what it does, in the shortcuts window
  std::string_view section;      // its group there; groups show in the order they first appear
  KeyTaker taker;
};

inline constexpr std::array kShortcuts = {
    Shortcut{"new-launch", "<Control>n", "New launch", "Launches", KeyTaker::app},
    Shortcut{"run", "<Control>Return", "Run the launch", "Launches", KeyTaker::page},
    Shortcut{"preferences", "<Control>comma", "Preferences", "Window", KeyTaker::app},
    Shortcut{"menu", "F10", "Main menu", "Window", KeyTaker::app},
    Shortcut{"shortcuts", "<Control>question", "Keyboard shortcuts", "Window", KeyTaker::app},
    Shortcut{"help", "F1", "Help", "Window", KeyTaker::app},
    Shortcut{"close", "<Control>w", "Close the window", "Window", KeyTaker::app},
    Shortcut{"quit", "<Control>q", "Quit", "Window", KeyTaker::app},
};

// How the user reads an accelerator of the table: "Ctrl+N", "Ctrl+Enter", "Ctrl+?", "Ctrl+,", "F1".
std::string shortcut_keys(std::string_view accelerator);

// The GtkBuilder text of the shortcuts window (object id "shortcuts") listing `shortcuts`.
std::string shortcuts_window_ui(std::span<const Shortcut> shortcuts = kShortcuts);

}  // namespace pondrel
