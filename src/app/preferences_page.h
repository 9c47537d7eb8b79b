#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "json/json.h"
#include "launcher/preferences.h"

// What Preferences and the status bar show, and the commands that change and try it.

namespace pondrel {

// The launcher Run would start now and where it came from.
struct LauncherInfo {
  std::string path;      // empty: none found
  std::string version;   // its VERSION.txt, "unknown" when unreadable; empty without a launcher
  bool chosen = false;   // chosen in Preferences, not found by the search
  std::string missing;   // a launcher chosen in Preferences that is gone (the search then runs)
  std::string searched;  // the folders searched, "/a, /b"
  std::string warning;   // it lies inside a remembered workspace: why that is unwise
};

template <>
struct JsonRecord<LauncherInfo> {
  static constexpr std::string_view name = "LauncherInfo";
  static constexpr auto members = std::make_tuple(
      json_member("path", &LauncherInfo::path), json_member("version", &LauncherInfo::version),
      json_member("chosen", &LauncherInfo::chosen), json_member("missing", &LauncherInfo::missing),
      json_member("searched", &LauncherInfo::searched),
      json_member("warning", &LauncherInfo::warning));
};

struct PreferencesView {
  Preferences preferences;
  LauncherInfo launcher;
  std::vector<std::string> terminals;  // every emulator this app knows, in the order it tries them
  std::vector<std::string> installed;  // those found through PATH
  std::string problem;                 // the stored file could not be read: the defaults are shown
};

template <>
struct JsonRecord<PreferencesView> {
  static constexpr std::string_view name = "PreferencesView";
  static constexpr auto members =
      std::make_tuple(json_member("preferences", &PreferencesView::preferences),
                      json_member("launcher", &PreferencesView::launcher),
                      json_member("terminals", &PreferencesView::terminals),
                      json_member("installed", &PreferencesView::installed),
                      json_member("problem", &PreferencesView::problem));
};

// The command get_launcher: the status bar's launcher.
std::expected<LauncherInfo, std::string> get_launcher();

// The command get_preferences.
std::expected<PreferencesView, std::string> get_preferences();

// The command set_preferences: checks every member (a launcher that is a regular file, a terminal
// this app knows or a command whose program is installed, an engine it knows) and stores them
// whole; nothing is written when one is refused.
std::expected<PreferencesView, std::string> set_preferences(const Preferences& preferences);

// How long Test waits for the terminal to run its script.
inline constexpr std::chrono::seconds kTerminalTestTimeLimit{20};

// The command test_terminal: opens the terminal as chosen (stored or not) on a script that says
// it works and waits for Enter; answers the terminal's name once the script ran, or why not.
std::expected<std::string, std::string> test_terminal(const std::string& terminal,
                                                      const std::string& terminal_command);

}  // namespace pondrel
