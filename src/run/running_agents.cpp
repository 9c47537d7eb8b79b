/*
 * Joins the containers the engines report for a workspace with the runs in its history, comparing
 * start times alone. Listing gathers both sides and hands them to the matching, which reads
 * nothing itself; stopping goes straight to the engine layer.
 */
#include "run/running_agents.h"

#include <algorithm>

namespace pondrel {

AgentList match_agents(std::vector<EngineContainer> containers, const std::vector<RunEntry>& runs) {
  AgentList list;
  // Points into `runs`, which outlives these pointers; nothing is copied.
  std::vector<const RunEntry*> live;
  for (const auto& entry : runs) {
    if (entry.state == "running" && entry.run.kind == "run") {
      live.push_back(&entry);
    }
  }
  list.live_runs = static_cast<std::uint32_t>(live.size());
  for (auto& container : containers) {
    RunningAgent agent{std::move(container.engine),
                       std::move(container.id),
                       std::move(container.name),
                       std::move(container.image),
                       std::move(container.state),
                       container.started,
                       {},
                       {}};
    // An unknown start (0) matches no run. With runs live since 100 and 200, a container started
    // at 150 has one candidate, the first; one started at 250 has two and stays without a run.
    const auto started_before = [&](const RunEntry* entry) {
      return agent.started != 0 && entry->run.time <= agent.started;
    };
    // Exactly one match also means that the search below cannot come back with the end iterator.
    if (std::ranges::count_if(live, started_before) == 1) {
      const RunEntry* entry = *std::ranges::find_if(live, started_before);
      agent.run = entry->run.id;
      agent.launch = entry->run.launch;
    }
    list.agents.push_back(std::move(agent));
  }
  return list;
}

std::expected<AgentList, std::string> list_agents(const std::string& workspace) {
  auto found = list_workspace_containers(workspace);
  // Without a readable history the containers are still worth showing, only without runs.
  auto runs = list_runs(workspace);
  AgentList list =
      match_agents(std::move(found.containers), runs ? *runs : std::vector<RunEntry>{});
  list.engines = std::move(found.engines);
  return list;
}

std::expected<void, std::string> stop_agent(const std::string& workspace, const std::string& engine,
                                            const std::string& id) {
  return stop_workspace_container(workspace, engine, id);
}

}  // namespace pondrel
