#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pondrel {

enum class CommandLineAction { run, help, version, usage_error };

struct CommandLine {
  CommandLineAction action = CommandLineAction::run;
  std::optional<std::string> workspace;  // the first argument that is not an option
  std::string error;                     // what was wrong, for usage_error
};

// Options come first, so --help and --version never open a window; "--" ends them.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace pondrel
