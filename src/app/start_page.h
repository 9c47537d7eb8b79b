#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/launch_view.h"
#include "dispatch/app_state.h"
#include "json/json.h"
#include "launch/launch_ref.h"
#include "launch/launch_store.h"
#include "launcher/profiles.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {

// A workspace as the page shows it: its launches, the profiles offered and the launch it opens.
struct WorkspaceView {
  std::string workspace;
  std::vector<LaunchListEntry> launches;
  ProfileList profiles;  // none offered when they cannot be found
  // The launch chosen; none when the launches could not be listed.
  std::optional<LaunchRef> opened;
  // What the editor shows; none when the chosen launch could not be read.
  std::optional<LaunchView> launch;
  // Why the launches, or the chosen launch, could not be read.
  std::string problem;
};

template <>
struct JsonRecord<WorkspaceView> {
  static constexpr std::string_view name = "WorkspaceView";
  static constexpr auto members = std::make_tuple(
      json_member("workspace", &WorkspaceView::workspace),
      json_member("launches", &WorkspaceView::launches),
      json_member("profiles", &WorkspaceView::profiles),
      json_member("opened", &WorkspaceView::opened), json_member("launch", &WorkspaceView::launch),
      json_member("problem", &WorkspaceView::problem));
};

// What the page starts from.
struct StartPage {
  WorkspacesFile registry;
  // Why a folder named on the command line was not opened ("" when it was, or none was named).
  std::string problem;
  // Why the registry could not be written ("" when it was, or nothing changed).
  std::string registry_problem;
  // The workspace opened; none when there is none to open.
  std::optional<WorkspaceView> workspace;
};

template <>
struct JsonRecord<StartPage> {
  static constexpr std::string_view name = "StartPage";
  static constexpr auto members = std::make_tuple(
      json_member("registry", &StartPage::registry), json_member("problem", &StartPage::problem),
      json_member("registryProblem", &StartPage::registry_problem),
      json_member("workspace", &StartPage::workspace));
};

// The launch a workspace opens: `prefer` when listed, else the one it was left on, else the
// first; none for an empty list, where a local "default" is made.
std::optional<LaunchRef> choose_launch(const std::string& workspace,
                                       const std::vector<LaunchListEntry>& launches,
                                       const LastLaunch& left_on,
                                       const std::optional<LaunchRef>& prefer);

// Records `ref` as the launch its workspace opens next time, leaving the last used as it was;
// false when nothing changed (a workspace not in the list remembers nothing).
bool record_last_launch(WorkspacesFile& registry, const LaunchRef& ref);

// The same, written to the registry when it changed; a registry that cannot be read or written
// loses only this memory.
void remember_last_launch(const LaunchRef& ref);

// The command: the workspace, opened on `prefer` when it is still listed, else as choose_launch
// says; a workspace without launches gets a local "default". The launch opened is remembered.
std::expected<WorkspaceView, std::string> open_workspace(const std::string& workspace,
                                                         const std::optional<LaunchRef>& prefer);

// The command: the registry and the workspace to open: the folder named on the command line
// (put first in the list, as Browse puts it), else the last used one, else the first remembered
// one that may still be opened; none when none may.
std::expected<StartPage, std::string> start_page(const AppState& state);

}  // namespace pondrel
