#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/app_state.h"
#include "json/json.h"

namespace pondrel {

// Everything the capture looks at, so that it is a pure function of its inputs.
struct CaptureInputs {
  std::optional<std::string> argument;        // the workspace named on the command line
  std::optional<std::string> working_dir;     // raw bytes; none when it cannot be determined
  std::optional<std::string> executable_dir;  // the folder that holds the executable
  std::optional<std::string> home_dir;
  std::function<bool(const std::string&)> is_directory;  // links followed
  // Why a folder may not be a workspace (`/`, the home folder or one holding it), or nullopt.
  std::function<std::optional<std::string>(const std::string&)> refusal;
};

struct CaptureResult {
  std::string workspace;  // "" for none
  std::string problem;    // why a given argument was not taken, for standard error
};

// The workspace the page opens first: an existing directory argument as given (any other
// argument, or one `refusal` refuses, gives none, with the reason), else the working directory
// unless it is the executable's own folder, the home folder, "/" (where desktops start apps) or
// refused, else "".
CaptureResult capture_initial_workspace(const CaptureInputs& inputs);

// The inputs of the running process.
CaptureInputs process_capture_inputs(std::optional<std::string> argument);

// Two paths name the same folder component by component: repeated and trailing separators
// and "." components make no difference; links and ".." are not resolved.
bool same_path_components(std::string_view a, std::string_view b);

// The command's answer: the workspace captured at start ("" for none) and why a folder named on
// the command line was not taken ("" when it was, or none was named), which the window shows.
struct InitialWorkspace {
  std::string path;
  std::string problem;
};

template <>
struct JsonRecord<InitialWorkspace> {
  static constexpr std::string_view name = "InitialWorkspace";
  static constexpr auto members =
      std::make_tuple(json_member("path", &InitialWorkspace::path),
                      json_member("problem", &InitialWorkspace::problem));
};

std::expected<InitialWorkspace, std::string> get_initial_workspace(const AppState& state);

}  // namespace pondrel
