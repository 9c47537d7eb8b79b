#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pondrel {

// Everything the capture looks at, so that it is a pure function of its inputs.
struct CaptureInputs {
  std::vector<std::string> args;              // command-line arguments after the program name
  std::optional<std::string> working_dir;     // raw bytes; none when it cannot be determined
  std::optional<std::string> executable_dir;  // the folder that holds the executable
  std::function<bool(const std::string&)> is_directory;  // links followed
};

// The workspace the page opens first: an existing directory argument as given, else the
// working directory unless it is the executable's own folder, else "".
std::string capture_initial_workspace(const CaptureInputs& inputs);

// The inputs of the running process.
CaptureInputs process_capture_inputs(int argc, const char* const* argv);

// Two paths name the same folder component by component: repeated and trailing separators
// and "." components make no difference; links and ".." are not resolved.
bool same_path_components(std::string_view a, std::string_view b);

}  // namespace pondrel
