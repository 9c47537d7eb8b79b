#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/app_state.h"
#include "lib/json.h"

namespace pondrel {

struct WorkspaceEntry {
  std::string path;
  std::string display_name;
  bool operator==(const WorkspaceEntry&) const = default;
};

struct WorkspacesFile {
  std::vector<WorkspaceEntry> workspaces;
  std::string last_used;
  bool operator==(const WorkspacesFile&) const = default;
};

// Only the path is required when read: a hand-edited file may leave the rest out.
template <>
struct JsonRecord<WorkspaceEntry> {
  static constexpr std::string_view name = "WorkspaceEntry";
  static constexpr auto members = std::make_tuple(
      json_member("path", &WorkspaceEntry::path),
      json_member("displayName", &WorkspaceEntry::display_name, Presence::defaulted));
};

template <>
struct JsonRecord<WorkspacesFile> {
  static constexpr std::string_view name = "WorkspacesFile";
  static constexpr auto members =
      std::make_tuple(json_member("workspaces", &WorkspacesFile::workspaces, Presence::defaulted),
                      json_member("lastUsed", &WorkspacesFile::last_used, Presence::defaulted));
};

// `.pondrel/workspaces.json` in the home folder ("." when there is none).
std::filesystem::path workspaces_file_path();

// The file's exact text for `data`.
std::string render_workspaces_file(const WorkspacesFile& data);

std::expected<WorkspacesFile, std::string> load_workspaces();
std::expected<void, std::string> save_workspaces(const WorkspacesFile& data);
// Whether the folder exists; an error naming the reason for one that may not be a workspace.
std::expected<bool, std::string> validate_workspace_path(const std::string& path);
std::expected<std::string, std::string> get_initial_workspace(const AppState& state);

}  // namespace pondrel
