#include "run/terminal_window.h"

#include <cstdlib>
#include <string_view>

#include "platform/paths.h"
#include "platform/process.h"

namespace pondrel {

namespace {

struct Emulator {
  std::string_view name;
  // Written before the script's path.
  std::vector<std::string> before_program;
};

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

TerminalInvocation invocation_for(const std::filesystem::path& program,
                                  const std::vector<std::string>& before_program,
                                  const std::filesystem::path& script) {
  TerminalInvocation invocation{program.string(), before_program};
  invocation.args.push_back(script.string());
  return invocation;
}

}  // namespace

TerminalSettings native_terminal_settings() {
  return TerminalSettings{platform::native_terminal_kind(), "/Applications/iTerm.app"};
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

TerminalInvocation open_app_invocation(const std::filesystem::path& script,
                                       const std::filesystem::path& iterm_app) {
  const char* app = platform::exists(iterm_app) ? "iTerm" : "Terminal";
  return TerminalInvocation{"open", {"-a", app, script.string()}};
}

std::expected<TerminalInvocation, std::string> emulator_invocation(
    const std::filesystem::path& script) {
  std::string missing_choice;
  if (const char* chosen = std::getenv("TERMINAL"); chosen != nullptr && *chosen != '\0') {
    missing_choice = chosen;
    if (const auto program = platform::find_program(chosen)) {
      // A known emulator keeps its own way of taking a program; others get the common "-e".
      const std::string base = std::filesystem::path(chosen).filename().string();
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
      return emulator_invocation(script);
  }
  return emulator_invocation(script);
}

}  // namespace pondrel
