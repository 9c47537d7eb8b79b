#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "json/json.h"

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

// The commands.
std::expected<WorkspacesFile, std::string> load_workspaces();
std::expected<void, std::string> save_workspaces(const WorkspacesFile& data);
// Whether the folder exists; an error naming the reason for one that may not be a workspace.
std::expected<bool, std::string> validate_workspace_path(const std::string& path);

// A folder handed over by another start (over the session bus, where any program of the
// session may send one): taken only when absolute and accepted by validate_workspace_path, as
// the command line would take it; the error says why not. Nothing is created.
std::expected<std::string, std::string> accept_handed_over_folder(const std::string& path);

}  // namespace pondrel
