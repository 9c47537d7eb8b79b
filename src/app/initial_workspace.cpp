/*
 * Decides which folder the window opens with. process_capture_inputs gathers the argument, three
 * folders and two checks from the running process, and capture_initial_workspace decides from
 * those inputs. A named folder is either taken or answered with a problem, while the working
 * directory is a fallback that is passed over without a message. get_initial_workspace decides
 * nothing again: it hands out what AppState holds.
 */
#include "app/initial_workspace.h"

#include "platform/paths.h"
#include "platform/utf8.h"
#include "workspaces/workspace_folder.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {

namespace {

// "/a//./b/" gives "/", "a", "b". The leading "/" stays as a part of its own, so "/a" and "a"
// differ. The parts are views into `path` and must not outlive it.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) {
    out.emplace_back("/");
  }
  std::size_t i = 0;
  while (i < path.size()) {
    // Without the cap, the last part would leave `end` at npos, `end + 1` would wrap to 0 and the
    // loop would never finish.
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    i = end + 1;
  }
  return out;
}

// An unset `refusal` refuses nothing.
std::optional<std::string> refusal_of(const CaptureInputs& inputs, const std::string& folder) {
  return inputs.refusal ? inputs.refusal(folder) : std::nullopt;
}

}  // namespace

bool same_path_components(std::string_view a, std::string_view b) {
  return components(a) == components(b);
}

CaptureResult capture_initial_workspace(const CaptureInputs& inputs) {
  // A folder the user named and mistyped must not open another one in its place.
  if (inputs.argument) {
    const std::string& argument = *inputs.argument;
    const std::string shown = platform::to_utf8_lossy(argument);
    // A name that is not UTF-8 could not cross the bridge unchanged.
    if (!platform::is_valid_utf8(argument)) {
      return CaptureResult{"", shown + ": not a UTF-8 path"};
    }
    if (argument.empty() || !inputs.is_directory(argument)) {
      return CaptureResult{"", shown + ": no such folder"};
    }
    if (auto refused = refusal_of(inputs, argument)) {
      return CaptureResult{"", std::move(*refused)};
    }
    return CaptureResult{argument, ""};
  }
  if (!inputs.working_dir) {
    return {};
  }
  const auto is_working_dir = [&](const std::optional<std::string>& dir) {
    return dir && same_path_components(*dir, *inputs.working_dir);
  };
  // A folder that could not be determined matches nothing. The refusal's text is dropped here,
  // since the user named no folder to be told about.
  if (is_working_dir(inputs.executable_dir) || is_working_dir(inputs.home_dir) ||
      is_working_dir("/") || refusal_of(inputs, *inputs.working_dir)) {
    return {};
  }
  return CaptureResult{platform::to_utf8_lossy(*inputs.working_dir), ""};
}

CaptureInputs process_capture_inputs(std::optional<std::string> argument) {
  CaptureInputs inputs;
  inputs.argument = std::move(argument);
  if (auto home = platform::home_dir()) {
    inputs.home_dir = home->string();
  }
  if (auto cwd = platform::current_dir()) {
    inputs.working_dir = cwd->string();
  }
  if (auto exe = platform::executable_path(); exe && exe->has_parent_path()) {
    inputs.executable_dir = exe->parent_path().string();
  }
  inputs.is_directory = [](const std::string& path) { return platform::is_directory(path); };
  inputs.refusal = [](const std::string& path) -> std::optional<std::string> {
    if (auto allowed = check_workspace_folder(path); !allowed) {
      return std::move(allowed.error());
    }
    return std::nullopt;
  };
  return inputs;
}

std::expected<InitialWorkspace, std::string> get_initial_workspace(const AppState& state) {
  return InitialWorkspace{state.initial_workspace(), state.start_problem()};
}

}  // namespace pondrel
