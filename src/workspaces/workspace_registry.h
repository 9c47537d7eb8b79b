#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "json/json.h"

namespace pondrel {

// The launch last opened in a workspace, opened again when the workspace is.
struct LastLaunch {
  std::string name;
  bool shared = false;
  bool empty() const { return name.empty(); }
  bool operator==(const LastLaunch&) const = default;
};

struct WorkspaceEntry {
  std::string path;
  std::string display_name;
  LastLaunch last_launch;
  bool operator==(const WorkspaceEntry&) const = default;
};

template <>
struct JsonRecord<LastLaunch> {
  static constexpr std::string_view name = "LastLaunch";
  static constexpr auto members = std::make_tuple(json_member("name", &LastLaunch::name),
                                                  json_member("shared", &LastLaunch::shared));
};

struct WorkspacesFile {
  std::vector<WorkspaceEntry> workspaces;
  std::string last_used;
  bool operator==(const WorkspacesFile&) const = default;
};

// Only the path is required when read: a hand-edited file may leave the rest out. The last
// launch is written only when there is one; versions before it ignore the member.
template <>
struct JsonRecord<WorkspaceEntry> {
  static constexpr std::string_view name = "WorkspaceEntry";
  static constexpr auto members = std::make_tuple(
      json_member("path", &WorkspaceEntry::path),
      json_member("displayName", &WorkspaceEntry::display_name, Presence::defaulted),
      json_member("lastLaunch", &WorkspaceEntry::last_launch, Presence::when_not_empty));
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

// The newest workspaces remembered; older ones are dropped when the file is read or written.
inline constexpr std::size_t kMaxRemembered = 1000;

// The commands. The file is read again only once it changed (its identity, size or times).
std::expected<WorkspacesFile, std::string> load_workspaces();
// Refuses, before writing anything, a list that load_workspaces would refuse.
std::expected<void, std::string> save_workspaces(const WorkspacesFile& data);

// The remembered folders as stored, newest first, whether or not they exist now; none when the
// file cannot be read.
std::vector<std::string> remembered_workspaces();
// Whether the folder exists; an error naming the reason for one that may not be a workspace.
std::expected<bool, std::string> validate_workspace_path(const std::string& path);

// A folder handed over by another start (over the session bus, where any program of the
// session may send one): taken only when absolute and accepted by validate_workspace_path, as
// the command line would take it; the error says why not. Nothing is created.
std::expected<std::string, std::string> accept_handed_over_folder(const std::string& path);

}  // namespace pondrel
