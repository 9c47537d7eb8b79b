#include "app/startup_prefetch.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pondrel {

namespace {

// The file commands start-up sends that write nothing.
constexpr std::array<std::string_view, 7> start_up_reads = {
    "get_pondrel_version", "load_workspaces", "validate_workspace_path",
    "discover_profiles",   "list_launches",   "read_launch",
    "load_launch",
};

bool is_start_up_read(std::string_view command) {
  return std::ranges::find(start_up_reads, command) != start_up_reads.end();
}

// The registry changes with every save of it.
bool registry_survives(std::string_view command) {
  return is_start_up_read(command);
}

// The registry's own file holds no launch, profile, folder or launcher, so saving it changes
// none of them; anything else that writes might.
bool workspace_read_survives(std::string_view command) {
  return is_start_up_read(command) || command == "save_workspaces";
}

// The page's choice at start: the initial workspace, else the first of the last used one and
// the remembered ones that may be opened; "" for none.
std::string workspace_to_open(const Dispatcher::RunAhead& run, const AppState& state,
                              const Json& registry) {
  if (!state.initial_workspace().empty()) {
    return state.initial_workspace();
  }
  const Json last_used = registry.value("lastUsed", Json(""));
  if (!last_used.is_string() || last_used.get<std::string>().empty()) {
    return {};
  }
  std::vector<std::string> candidates{last_used.get<std::string>()};
  if (const auto list = registry.find("workspaces"); list != registry.end() && list->is_array()) {
    for (const Json& entry : *list) {
      const Json path = entry.is_object() ? entry.value("path", Json()) : Json();
      if (path.is_string() &&
          std::ranges::find(candidates, path.get<std::string>()) == candidates.end()) {
        candidates.push_back(path.get<std::string>());
      }
    }
  }
  for (const std::string& path : candidates) {
    const auto valid =
        run("validate_workspace_path", Json{{"path", path}}, workspace_read_survives);
    if (valid && *valid == Json(true)) {
      return path;
    }
  }
  return {};
}

// The page's first selection: the launch the workspace was left on, else "default" (local),
// else the first one listed.
const Json* launch_to_select(const Json& launches, const Json& registry,
                             const std::string& workspace) {
  if (!launches.is_array() || launches.empty()) {
    return nullptr;
  }
  const Json fresh_default = {{"name", "default"}, {"shared", false}};
  Json left_on = fresh_default;
  if (const auto list = registry.find("workspaces"); list != registry.end() && list->is_array()) {
    for (const Json& entry : *list) {
      if (entry.is_object() && entry.value("path", Json()) == Json(workspace) &&
          entry.contains("lastLaunch") && entry.at("lastLaunch").is_object()) {
        left_on = entry.at("lastLaunch");
        break;
      }
    }
  }
  for (const Json* wanted : std::array<const Json*, 2>{&left_on, &fresh_default}) {
    for (const Json& entry : launches) {
      if (entry.value("name", Json()) == wanted->value("name", Json()) &&
          entry.value("shared", Json()) == wanted->value("shared", Json())) {
        return &entry;
      }
    }
  }
  return &launches.front();
}

}  // namespace

void prefetch_startup(Dispatcher& dispatcher, const AppState& state) {
  dispatcher.prefetch_pool("check_docker_status", Json::object());
  dispatcher.prefetch_files([&state](const Dispatcher::RunAhead& run) {
    run("get_pondrel_version", Json::object(), workspace_read_survives);
    const auto registry = run("load_workspaces", Json::object(), registry_survives);
    if (!registry || !registry->is_object()) {
      return;
    }
    const std::string workspace = workspace_to_open(run, state, *registry);
    if (workspace.empty()) {
      return;
    }
    run("discover_profiles", Json{{"workspace", workspace}}, workspace_read_survives);
    const auto launches =
        run("list_launches", Json{{"workspace", workspace}}, workspace_read_survives);
    const Json* chosen = launches ? launch_to_select(*launches, *registry, workspace) : nullptr;
    if (chosen == nullptr || !chosen->is_object()) {
      return;
    }
    run("read_launch",
        Json{{"ref", Json{{"workspace", workspace},
                          {"name", chosen->value("name", Json(""))},
                          {"shared", chosen->value("shared", Json(false))}}}},
        workspace_read_survives);
  });
}

}  // namespace pondrel
