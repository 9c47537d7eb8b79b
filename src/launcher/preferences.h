#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "json/json.h"

namespace pondrel {

// What the user set in Preferences. Every member's empty text means "as this app decides".
struct Preferences {
  std::string launcher;          // the launcher script chosen, an absolute path; empty: searched
  std::string terminal;          // a known emulator's name, or "custom"; empty: the first found
  std::string terminal_command;  // with "custom": the command's words, the script's path added
  std::string engine;            // "docker" or "podman", asked first; empty: Docker first
  bool operator==(const Preferences&) const = default;
  // Its texts name a file and a program.
  bool holds_nul() const {
    return launcher.find('\0') != std::string::npos || terminal.find('\0') != std::string::npos ||
           terminal_command.find('\0') != std::string::npos;
  }
};

// A hand-edited file may leave any member out.
template <>
struct JsonRecord<Preferences> {
  static constexpr std::string_view name = "Preferences";
  static constexpr auto members = std::make_tuple(
      json_member("launcher", &Preferences::launcher, Presence::defaulted),
      json_member("terminal", &Preferences::terminal, Presence::defaulted),
      json_member("terminalCommand", &Preferences::terminal_command, Presence::defaulted),
      json_member("engine", &Preferences::engine, Presence::defaulted));
};

inline constexpr std::string_view kCustomTerminal = "custom";

// Where preferences live: the settings folder ($XDG_CONFIG_HOME) and the home folder, which held
// the launcher's choice before (`~/.pondrel/launcher-script`).
struct PreferencePlaces {
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> home;
};

PreferencePlaces preference_places();

// `pondrel/preferences.json` in the settings folder; nullopt without one.
std::optional<std::filesystem::path> preferences_path(const PreferencePlaces& places);

// Where versions before Preferences remembered the chosen launcher.
std::filesystem::path legacy_launcher_file(const std::filesystem::path& home);

// The stored preferences; the defaults when there is no file. A launcher remembered in the old
// file moves into the preferences (unless they name one already) and the old file is removed once
// they are written, so it is read once; where they cannot be written it stays, and still counts.
// A file that cannot be read or decoded is an error naming it.
std::expected<Preferences, std::string> read_preferences(const PreferencePlaces& places);

// Writes them whole, through a temporary file.
std::expected<void, std::string> write_preferences(const PreferencePlaces& places,
                                                   const Preferences& preferences);

// This user's preferences; the defaults while the file cannot be read, so that a broken file
// never stops a run (Preferences shows why and writes a good one).
Preferences current_preferences();

}  // namespace pondrel
