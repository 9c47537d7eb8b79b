#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal_os.h"

namespace pondrel {

// A program to start, without waiting, that shows a script in a new terminal window.
struct TerminalInvocation {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const TerminalInvocation&) const = default;
};

// The terminal the user chose in Preferences (preferences.h): empty `terminal` for the first
// found, a known emulator's name, or kCustomTerminal with `command`.
struct TerminalChoice {
  std::string terminal;
  std::string command;
};

struct TerminalSettings {
  platform::TerminalKind kind = platform::TerminalKind::emulator_list;
  // iTerm is used when something exists here, Terminal otherwise (asked anew on every run).
  std::filesystem::path iterm_app = "/Applications/iTerm.app";
  TerminalChoice choice;
};

// What this system uses, with the user's choice.
TerminalSettings native_terminal_settings();

// The terminal emulators tried in order after $TERMINAL.
const std::vector<std::string>& known_terminal_emulators();

// Those of them found through PATH, in the same order.
std::vector<std::string> installed_terminal_emulators();

// A choice the user may store: automatic, a known emulator (installed or not: it may come
// later), or a custom command whose words split and whose program is found.
std::expected<void, std::string> check_terminal_choice(const TerminalChoice& choice);

// `open -a iTerm <script>` when `iterm_app` exists, else `open -a Terminal <script>`.
TerminalInvocation open_app_invocation(const std::filesystem::path& script,
                                       const std::filesystem::path& iterm_app);

// How emulator_invocation's error starts: the page then offers the command line to copy.
inline constexpr std::string_view kNoTerminal = "No terminal emulator found";

// The first emulator found through PATH, $TERMINAL first when set, each given the script the
// way it takes a program to run. Fails with a text naming what was looked for. A chosen emulator
// or custom command is the only one tried: failing, it says so rather than open another.
std::expected<TerminalInvocation, std::string> emulator_invocation(
    const std::filesystem::path& script, const TerminalChoice& choice = {});

// What the window calls the terminal it started: the app `open -a` opens, else the program.
std::string terminal_display_name(const TerminalInvocation& invocation);

std::expected<TerminalInvocation, std::string> terminal_invocation(
    const TerminalSettings& settings, const std::filesystem::path& script);

}  // namespace pondrel
