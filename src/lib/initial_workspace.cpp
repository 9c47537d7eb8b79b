/*
 * Chooses the folder to open first from the arguments, the working directory and the executable's
 * folder. One function gathers these from the process, another decides from them alone.
 */
#include "lib/initial_workspace.h"

#include "platform/paths.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

// Splits on '/' and drops empty and "." parts, so "/a//b/./" gives "/", "a", "b". The leading "/"
// is kept as a part of its own, so "/a" and "a" differ. The views point into `path`.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) {
    out.emplace_back("/");
  }
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    i = end + 1;
  }
  return out;
}

}  // namespace

bool same_path_components(std::string_view a, std::string_view b) {
  return components(a) == components(b);
}

std::string capture_initial_workspace(const CaptureInputs& inputs) {
  // Only the first argument is looked at. One that is not UTF-8 counts as absent: it could
  // not cross the bridge unchanged.
  if (!inputs.args.empty()) {
    const std::string& first = inputs.args.front();
    if (!first.empty() && platform::is_valid_utf8(first) && inputs.is_directory(first)) {
      return first;
    }
  }
  if (!inputs.working_dir) {
    return "";
  }
  // Compared as raw bytes, before the lossy conversion below could make two different names alike.
  if (inputs.executable_dir && same_path_components(*inputs.executable_dir, *inputs.working_dir)) {
    return "";
  }
  return platform::to_utf8_lossy(*inputs.working_dir);
}

CaptureInputs process_capture_inputs(int argc, const char* const* argv) {
  CaptureInputs inputs;
  // Starts at 1 to leave out the program name.
  for (int i = 1; i < argc; ++i) {
    inputs.args.emplace_back(argv[i]);
  }
  if (auto cwd = platform::current_dir()) {
    inputs.working_dir = cwd->string();
  }
  if (auto exe = platform::executable_path(); exe && exe->has_parent_path()) {
    inputs.executable_dir = exe->parent_path().string();
  }
  inputs.is_directory = [](const std::string& path) { return platform::is_directory(path); };
  return inputs;
}

}  // namespace pondrel
