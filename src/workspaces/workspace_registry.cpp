#include "workspaces/workspace_registry.h"

#include <algorithm>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "workspaces/workspace_folder.h"

namespace pondrel {

namespace {

// Thousands of workspaces take well under a megabyte.
constexpr std::size_t kMaxWorkspacesFileBytes = std::size_t{16} * 1024 * 1024;

}  // namespace

std::filesystem::path workspaces_file_path() {
  const std::filesystem::path home = platform::home_dir().value_or(".");
  return home / ".pondrel" / "workspaces.json";
}

std::string render_workspaces_file(const WorkspacesFile& data) {
  return Json(data).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<WorkspacesFile, std::string> load_workspaces() {
  const std::filesystem::path path = workspaces_file_path();
  if (!platform::exists(path)) {
    return WorkspacesFile{};
  }
  const auto text = platform::read_text_file(path, kMaxWorkspacesFileBytes);
  if (!text) {
    switch (text.error().code) {
      case platform::not_regular_file:
        return std::unexpected(path.string() + " is not a regular file");
      case platform::file_too_large:
        return std::unexpected(path.string() + " is larger than 16 MiB");
      default:
        return std::unexpected(text.error().text);
    }
  }
  auto file = decode_json_text<WorkspacesFile>(*text);
  if (!file) {
    return std::unexpected(file.error());
  }
  // Gone folders, and ones that may not be workspaces, are not offered.
  std::erase_if(file->workspaces, [](const WorkspaceEntry& entry) {
    return !platform::is_directory(entry.path) || !check_workspace_folder(entry.path);
  });
  return file;
}

std::expected<void, std::string> save_workspaces(const WorkspacesFile& data) {
  const std::filesystem::path path = workspaces_file_path();
  if (auto made = platform::create_directories(path.parent_path()); !made) {
    return std::unexpected(made.error().text);
  }
  // Written through a temporary file: an interrupted save must not lose the whole list.
  if (auto written = platform::write_file_atomically(path, render_workspaces_file(data));
      !written) {
    return std::unexpected(written.error().text);
  }
  return {};
}

std::expected<bool, std::string> validate_workspace_path(const std::string& path) {
  if (auto allowed = check_workspace_folder(path); !allowed) {
    return std::unexpected(allowed.error());
  }
  return platform::is_directory(path);
}

std::expected<std::string, std::string> accept_handed_over_folder(const std::string& path) {
  const std::string shown = platform::to_utf8_lossy(path);
  // Relative to what? The sender's working folder is not ours.
  if (!path.starts_with('/')) {
    return std::unexpected(shown + ": not an absolute path");
  }
  const auto valid = validate_workspace_path(path);
  if (!valid) {
    return std::unexpected(shown + ": " + valid.error());
  }
  if (!*valid) {
    return std::unexpected(shown + ": no such folder");
  }
  return path;
}

}  // namespace pondrel
