#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pondrel {

enum class AppAction { run, help, version, usage_error };

struct AppOptions {
  AppAction action = AppAction::run;
  std::optional<std::string> workspace;  // the first argument that is not an option
  std::string error;                     // what was wrong, for usage_error
};

// Options come first, so --help and --version never open a window; "--" ends them.
AppOptions parse_app_options(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace pondrel
