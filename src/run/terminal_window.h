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

struct TerminalSettings {
  platform::TerminalKind kind = platform::TerminalKind::emulator_list;
  // iTerm is used when something exists here, Terminal otherwise (asked anew on every run).
  std::filesystem::path iterm_app = "/Applications/iTerm.app";
};

// What this system uses.
TerminalSettings native_terminal_settings();

// The terminal emulators tried in order after $TERMINAL.
const std::vector<std::string>& known_terminal_emulators();

// `open -a iTerm <script>` when `iterm_app` exists, else `open -a Terminal <script>`.
TerminalInvocation open_app_invocation(const std::filesystem::path& script,
                                       const std::filesystem::path& iterm_app);

// How emulator_invocation's error starts: the page then offers the command line to copy.
inline constexpr std::string_view kNoTerminal = "No terminal emulator found";

// The first emulator found through PATH, $TERMINAL first when set, each given the script the
// way it takes a program to run. Fails with a text naming what was looked for.
std::expected<TerminalInvocation, std::string> emulator_invocation(
    const std::filesystem::path& script);

// What the window calls the terminal it started: the app `open -a` opens, else the program.
std::string terminal_display_name(const TerminalInvocation& invocation);

std::expected<TerminalInvocation, std::string> terminal_invocation(
    const TerminalSettings& settings, const std::filesystem::path& script);

}  // namespace pondrel
