/*
 * Builds what Preferences and the status bar show, and checks and stores the user's choices.
 * launcher_info serves both get_launcher and the full view, to which preferences_view adds the
 * terminal lists and a problem text. set_preferences stops at the first refused choice, and its
 * write comes after all the checks.
 */
#include "app/preferences_page.h"

#include "launcher/launcher_location.h"
#include "platform/utf8.h"
#include "run/terminal_runner.h"
#include "run/terminal_window.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {

namespace {

// `chosen` and `missing` follow from the argument, but the search for the script is not given it,
// so `path` need not match preferences that are not stored yet.
LauncherInfo launcher_info(const Preferences& preferences) {
  LauncherInfo info;
  info.searched = launcher_search_text();
  const auto chosen = chosen_launcher(preferences.launcher);
  info.chosen = chosen.has_value();
  // Set before the early return below, so a lost choice is reported even when no launcher is
  // found.
  if (!preferences.launcher.empty() && !chosen) {
    info.missing = platform::to_utf8_lossy(preferences.launcher);
  }
  const auto script = find_launcher_script();
  if (!script) {
    return info;
  }
  info.path = platform::to_utf8_lossy(script->string());
  info.version = launcher_version_in(script->parent_path());
  info.warning = launcher_inside_workspace(*script, remembered_workspaces()).value_or("");
  return info;
}

PreferencesView preferences_view(const Preferences& preferences, const std::string& problem) {
  return PreferencesView{preferences, launcher_info(preferences), known_terminal_emulators(),
                         installed_terminal_emulators(), problem};
}

}  // namespace

std::expected<LauncherInfo, std::string> get_launcher() {
  return launcher_info(current_preferences());
}

std::expected<PreferencesView, std::string> get_preferences() {
  // An unreadable file does not fail the command: the page gets the defaults with the reason in
  // `problem`.
  auto stored = read_preferences(preference_places());
  if (!stored) {
    return preferences_view(Preferences{}, stored.error());
  }
  return preferences_view(*stored, "");
}

std::expected<PreferencesView, std::string> set_preferences(const Preferences& preferences) {
  // The launcher stored already is not judged again: one gone since must not block the rest.
  const auto stored = read_preferences(preference_places());
  // With "/a" stored, sending "/a" skips the check and "/b" is checked. When the stored file
  // cannot be read, any launcher that is not empty is checked.
  if (!preferences.launcher.empty() && (!stored || stored->launcher != preferences.launcher)) {
    if (auto valid = check_launcher_choice(preferences.launcher); !valid) {
      return std::unexpected(valid.error());
    }
  }
  if (auto valid = check_terminal_choice({preferences.terminal, preferences.terminal_command});
      !valid) {
    return std::unexpected(valid.error());
  }
  // Empty passes as no choice, and the match is exact: "Docker" is refused.
  if (!preferences.engine.empty() && preferences.engine != "docker" &&
      preferences.engine != "podman") {
    return std::unexpected("Not a container engine this app knows: " + preferences.engine);
  }
  if (auto written = write_preferences(preference_places(), preferences); !written) {
    return std::unexpected(written.error());
  }
  return preferences_view(preferences, "");
}

std::expected<std::string, std::string> test_terminal(const std::string& terminal,
                                                      const std::string& terminal_command) {
  if (auto valid = check_terminal_choice({terminal, terminal_command}); !valid) {
    return std::unexpected(valid.error());
  }
  // The choice under test replaces the one in this local copy; the other settings stay as they are
  // for real runs.
  TerminalSettings settings = native_terminal_settings();
  settings.choice = {terminal, terminal_command};
  return test_terminal_with(settings, kTerminalTestTimeLimit);
}

}  // namespace pondrel
