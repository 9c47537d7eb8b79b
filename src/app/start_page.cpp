/*
 * Decides which workspace and launch the page shows, and keeps the registry's memory of them up to
 * date. Both commands build their answer through `view_workspace`, which lists the launches, picks
 * one with `choose_launch`, creates a launch when there is none, and reads the pick.
 * `open_workspace` then reloads the registry to record the pick, while `start_page` edits the one
 * copy it loaded and saves it at most once. Trouble with a workspace travels in the view's
 * `problem` rather than as an error, and a launch is recorded only after it was read.
 */
#include "app/start_page.h"

#include <algorithm>
#include <utility>

#include "launch/launch_config.h"

namespace pondrel {

namespace {

constexpr std::string_view kFirstLaunch = "default";

// A workspace missing from the list yields an empty LastLaunch, which `choose_launch` takes as no
// preference.
LastLaunch left_on(const WorkspacesFile& registry, const std::string& workspace) {
  const auto entry = std::ranges::find(registry.workspaces, workspace, &WorkspaceEntry::path);
  return entry == registry.workspaces.end() ? LastLaunch{} : entry->last_launch;
}

// The launches, one chosen and read; nothing is written to the registry here.
WorkspaceView view_workspace(const std::string& workspace, const LastLaunch& last,
                             const std::optional<LaunchRef>& prefer) {
  WorkspaceView view;
  view.workspace = workspace;
  // Profiles that cannot be found leave an empty list and set no problem, so the launches still
  // show.
  view.profiles = discover_profiles(workspace).value_or(ProfileList{});
  auto launches = list_launches(workspace);
  if (!launches) {
    view.problem = std::move(launches.error());
    return view;
  }
  view.launches = std::move(*launches);
  view.opened = choose_launch(workspace, view.launches, last, prefer);
  // Empty only when the list is empty, so the default launch saved here does not replace a listed
  // one.
  if (!view.opened) {
    const LaunchRef first{
        .workspace = workspace, .name = std::string(kFirstLaunch), .shared = false};
    if (auto made = save_launch(first, LaunchConfig{}); !made) {
      view.problem = std::move(made.error());
      return view;
    }
    // The list was read before the save, so the new launch is added by hand.
    view.launches.push_back({first.name, first.shared});
    view.opened = first;
  }
  // On failure `opened` stays set while `launch` stays empty; callers test `launch`, so an
  // unreadable launch is not remembered.
  if (auto launch = view_launch(*view.opened)) {
    view.launch = std::move(*launch);
  } else {
    view.problem = std::move(launch.error());
  }
  return view;
}

// The folders start-up may open when none was named, in the order tried.
std::vector<std::string> remembered_folders(const WorkspacesFile& registry) {
  std::vector<std::string> folders;
  if (!registry.last_used.empty()) {
    folders.push_back(registry.last_used);
  }
  for (const WorkspaceEntry& entry : registry.workspaces) {
    // The last used folder is often in the list as well and is tried once: last used B with list
    // A, B, C gives B, A, C.
    if (std::ranges::find(folders, entry.path) == folders.end()) {
      folders.push_back(entry.path);
    }
  }
  return folders;
}

}  // namespace

std::optional<LaunchRef> choose_launch(const std::string& workspace,
                                       const std::vector<LaunchListEntry>& launches,
                                       const LastLaunch& left_on,
                                       const std::optional<LaunchRef>& prefer) {
  const auto listed = [&](const std::string& name, bool shared) {
    return std::ranges::find(launches, LaunchListEntry{name, shared}) != launches.end();
  };
  // Name and scope must both match: a local "x" does not stand in for a shared "x". The result
  // takes `workspace` from the argument, not from `prefer`.
  if (prefer && listed(prefer->name, prefer->shared)) {
    return LaunchRef{workspace, prefer->name, prefer->shared};
  }
  if (!left_on.empty() && listed(left_on.name, left_on.shared)) {
    return LaunchRef{workspace, left_on.name, left_on.shared};
  }
  if (launches.empty()) {
    return std::nullopt;
  }
  return LaunchRef{workspace, launches.front().name, launches.front().shared};
}

bool record_last_launch(WorkspacesFile& registry, const LaunchRef& ref) {
  const auto entry = std::ranges::find(registry.workspaces, ref.workspace, &WorkspaceEntry::path);
  const LastLaunch last{ref.name, ref.shared};
  // An equal value counts as no change, which spares callers a needless write.
  if (entry == registry.workspaces.end() || entry->last_launch == last) {
    return false;
  }
  entry->last_launch = last;
  return true;
}

void remember_last_launch(const LaunchRef& ref) {
  auto registry = load_workspaces();
  if (registry && record_last_launch(*registry, ref)) {
    (void)save_workspaces(*registry);
  }
}

std::expected<WorkspaceView, std::string> open_workspace(const std::string& workspace,
                                                         const std::optional<LaunchRef>& prefer) {
  const auto registry = load_workspaces();
  // An unreadable registry costs only the launch left on; the workspace still opens.
  const LastLaunch last = registry ? left_on(*registry, workspace) : LastLaunch{};
  WorkspaceView view = view_workspace(workspace, last, prefer);
  if (view.launch) {
    remember_last_launch(view.launch->ref);
  }
  return view;
}

std::expected<StartPage, std::string> start_page(const AppState& state) {
  auto registry = load_workspaces();
  // Here an unreadable registry is an error, since the page needs the list itself.
  if (!registry) {
    return std::unexpected(std::move(registry.error()));
  }
  StartPage page;
  page.registry = std::move(*registry);
  page.problem = state.start_problem();
  std::vector<WorkspaceEntry>& list = page.registry.workspaces;
  std::string chosen = state.initial_workspace();
  bool changed = false;
  if (!chosen.empty()) {
    // Taken as Browse takes a folder: first in the list, under no display name of its own.
    const LastLaunch kept = left_on(page.registry, chosen);
    // The launch left on had to be read first, as this drops the entry holding it. With C chosen
    // from A, B, C, the list becomes A, B, then A, B, C again, and the rotation gives C, A, B.
    std::erase_if(list, [&chosen](const WorkspaceEntry& entry) { return entry.path == chosen; });
    WorkspaceEntry entry;
    entry.path = chosen;
    entry.last_launch = kept;
    list.push_back(std::move(entry));
    std::ranges::rotate(list, std::prev(list.end()));
    page.registry.last_used = chosen;
    changed = true;
  } else {
    // A folder that is gone is not made anew by opening it, nor is one that may not be a
    // workspace (the home folder, say).
    for (const std::string& folder : remembered_folders(page.registry)) {
      // A check that fails with an error counts as a no, and the next folder is tried.
      if (validate_workspace_path(folder).value_or(false)) {
        chosen = folder;
        break;
      }
    }
  }
  if (!chosen.empty()) {
    page.workspace = view_workspace(chosen, left_on(page.registry, chosen), std::nullopt);
    if (page.workspace->launch) {
      // The call stands left of `||` so that it still runs when `changed` is already true.
      changed = record_last_launch(page.registry, page.workspace->launch->ref) || changed;
    }
  }
  if (changed) {
    // A failed save does not fail the page: it still carries the edited registry, with the reason
    // beside it.
    if (auto saved = save_workspaces(page.registry); !saved) {
      page.registry_problem = std::move(saved.error());
    }
  }
  return page;
}

}  // namespace pondrel
