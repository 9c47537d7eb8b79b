/*
 * Turns the user's terminal settings into the program and arguments that open a script in a
 * terminal window; nothing is started here. Control enters at terminal_invocation, which picks by
 * platform kind between the "open" command and a search through a table of emulators. That table
 * is the single source for the search, the list of known names, the list of installed ones and the
 * check of a choice. Programs are looked up at the moment of each call, so an answer holds only
 * for what is installed then.
 */
#include "run/terminal_window.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "launch/agent_words.h"
#include "launcher/preferences.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace pondrel {

namespace {

struct Emulator {
  std::string_view name;
  // Written before the script's path.
  std::vector<std::string> before_program;
};

// The order is the search order: without a choice or a usable TERMINAL, the first installed entry
// wins. The static list is built once, so its references stay valid.
const std::vector<Emulator>& emulators() {
  static const std::vector<Emulator> list = {
      // The desktop's own choice where it has one, then the distribution's default.
      {"xdg-terminal-exec", {}},
      {"x-terminal-emulator", {"-e"}},
      {"gnome-terminal", {"--"}},
      {"kgx", {"--"}},
      {"ptyxis", {"--new-window", "--"}},
      {"konsole", {"-e"}},
      {"xfce4-terminal", {"-x"}},
      {"tilix", {"-x"}},
      {"terminator", {"-x"}},
      {"kitty", {}},
      {"alacritty", {"-e"}},
      {"foot", {}},
      {"wezterm", {"start", "--"}},
      {"xterm", {"-e"}},
  };
  return list;
}

// The script goes last, after the emulator's own words: gnome-terminal gets "--" and then the
// script's path, kitty the path alone.
TerminalInvocation invocation_for(const std::filesystem::path& program,
                                  const std::vector<std::string>& before_program,
                                  const std::filesystem::path& script) {
  TerminalInvocation invocation{program.string(), before_program};
  invocation.args.push_back(script.string());
  return invocation;
}

}  // namespace

TerminalSettings native_terminal_settings() {
  const Preferences preferences = current_preferences();
  return TerminalSettings{platform::native_terminal_kind(),
                          "/Applications/iTerm.app",
                          {preferences.terminal, preferences.terminal_command}};
}

const std::vector<std::string>& known_terminal_emulators() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Emulator& emulator : emulators()) {
      out.emplace_back(emulator.name);
    }
    return out;
  }();
  return names;
}

// Keeps the table's order, so the first name found is also the one the automatic search would
// reach first.
std::vector<std::string> installed_terminal_emulators() {
  std::vector<std::string> found;
  for (const Emulator& emulator : emulators()) {
    if (platform::find_program(emulator.name)) {
      found.emplace_back(emulator.name);
    }
  }
  return found;
}

// An empty choice means automatic and passes. A known name passes even when it is not installed;
// emulator_invocation reports that at the start of a run. Only a custom command has its program
// looked up here.
std::expected<void, std::string> check_terminal_choice(const TerminalChoice& choice) {
  if (choice.terminal.empty()) {
    return {};
  }
  if (choice.terminal != kCustomTerminal) {
    // Comparing iterators from two calls works because both calls return the same static vector.
    if (std::ranges::find(known_terminal_emulators(), choice.terminal) ==
        known_terminal_emulators().end()) {
      return std::unexpected("Not a terminal this app knows: " + choice.terminal);
    }
    return {};
  }
  const auto words = split_agent_args(choice.command);
  if (!words) {
    return std::unexpected("The terminal command cannot be read: " + words.error());
  }
  if (words->empty()) {
    return std::unexpected(std::string("The terminal command is empty"));
  }
  if (!platform::find_program(words->front())) {
    return std::unexpected("The terminal command's program is not installed: " + words->front());
  }
  return {};
}

TerminalInvocation open_app_invocation(const std::filesystem::path& script,
                                       const std::filesystem::path& iterm_app) {
  // The path only decides whether iTerm is there; the app itself is opened by name.
  const char* app = platform::exists(iterm_app) ? "iTerm" : "Terminal";
  return TerminalInvocation{"open", {"-a", app, script.string()}};
}

// Tries, in order, the custom command, the chosen emulator, TERMINAL, then the table. A custom
// command or known choice that cannot be used is an error and never falls through to another
// terminal.
std::expected<TerminalInvocation, std::string> emulator_invocation(
    const std::filesystem::path& script, const TerminalChoice& choice) {
  if (choice.terminal == kCustomTerminal) {
    if (auto valid = check_terminal_choice(choice); !valid) {
      return std::unexpected(std::string(kNoTerminal) + ": " + valid.error() +
                             "; change it in Preferences");
    }
    // Checked above; asked again, as the program may have gone since.
    const auto words = split_agent_args(choice.command);
    const auto program =
        words && !words->empty() ? platform::find_program(words->front()) : std::nullopt;
    if (!program) {
      return std::unexpected(std::string(kNoTerminal) +
                             ": the terminal command's program is not installed");
    }
    // The first word is replaced by the path found and the rest stay in order: "foot -T run" gives
    // the arguments "-T", "run" and the script.
    TerminalInvocation invocation{program->string(), {std::next(words->begin()), words->end()}};
    invocation.args.push_back(script.string());
    return invocation;
  }
  if (!choice.terminal.empty()) {
    for (const Emulator& emulator : emulators()) {
      if (emulator.name != choice.terminal) {
        continue;
      }
      if (const auto program = platform::find_program(emulator.name)) {
        return invocation_for(*program, emulator.before_program, script);
      }
      return std::unexpected(std::string(kNoTerminal) + ": " + choice.terminal +
                             ", chosen in Preferences, is not installed");
    }
  }
  std::string missing_choice;
  if (const char* chosen = std::getenv("TERMINAL"); chosen != nullptr && *chosen != '\0') {
    // Kept for the final message only: a TERMINAL that is not found still lets the table be
    // searched.
    missing_choice = chosen;
    if (const auto program = platform::find_program(chosen)) {
      // A known emulator keeps its own way of taking a program; others get the common "-e".
      const std::string base = std::filesystem::path(chosen).filename().string();
      // Compares the file name alone, so a TERMINAL of "/opt/bin/kitty" matches kitty and gets no
      // "-e".
      for (const Emulator& emulator : emulators()) {
        if (emulator.name == base) {
          return invocation_for(*program, emulator.before_program, script);
        }
      }
      return invocation_for(*program, {"-e"}, script);
    }
  }
  for (const Emulator& emulator : emulators()) {
    if (const auto program = platform::find_program(emulator.name)) {
      return invocation_for(*program, emulator.before_program, script);
    }
  }
  std::string names;
  for (const std::string& name : known_terminal_emulators()) {
    names += (names.empty() ? "" : ", ") + name;
  }
  // A TERMINAL naming something that is not there is the likeliest cause: said first.
  const std::string because = missing_choice.empty() ? ""
                                                     : " TERMINAL names \"" + missing_choice +
                                                           "\", which is not installed;";
  return std::unexpected(std::string(kNoTerminal) + ":" + because +
                         " set TERMINAL or install one of " + names);
}

std::string terminal_display_name(const TerminalInvocation& invocation) {
  // The size is checked before the arguments are read. For "open" the app's name is the second
  // argument; otherwise "/usr/bin/kitty" shows as "kitty".
  if (invocation.program == "open" && invocation.args.size() >= 2 && invocation.args[0] == "-a") {
    return invocation.args[1];
  }
  return std::filesystem::path(invocation.program).filename().string();
}

std::expected<TerminalInvocation, std::string> terminal_invocation(
    const TerminalSettings& settings, const std::filesystem::path& script) {
  switch (settings.kind) {
    case platform::TerminalKind::open_app:
      return open_app_invocation(script, settings.iterm_app);
    case platform::TerminalKind::emulator_list:
      return emulator_invocation(script, settings.choice);
  }
  // Reached only by a kind outside the cases above, which is treated as an emulator search.
  return emulator_invocation(script, settings.choice);
}

}  // namespace pondrel
