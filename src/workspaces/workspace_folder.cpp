#include "workspaces/workspace_folder.h"

#include <filesystem>

#include "platform/paths.h"

namespace pondrel {

std::expected<void, std::string> check_workspace_folder(const std::string& workspace) {
  const auto folder = platform::real_path(workspace);
  if (!folder) {
    return {};
  }
  const auto home = platform::home_dir().and_then(
      [](const std::filesystem::path& path) { return platform::real_path(path); });
  constexpr std::string_view kWhy =
      " as a workspace would let the agent's container change this app's records and your login "
      "files; choose a project folder";
  if (*folder == folder->root_path()) {
    return std::unexpected("The whole file system (" + folder->string() + ")" + std::string(kWhy));
  }
  if (!home) {
    return {};
  }
  if (*folder == *home) {
    return std::unexpected("Your home folder (" + folder->string() + ")" + std::string(kWhy));
  }
  if (platform::lies_within(*home, *folder)) {
    return std::unexpected(folder->string() + ", which holds your home folder," +
                           std::string(kWhy));
  }
  return {};
}

}  // namespace pondrel
