#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_containers.h"
#include "json/json.h"
#include "run/run_history.h"

// The containers that work on a workspace, whoever started them, each with the run of this app
// it most likely belongs to.

namespace pondrel {

struct RunningAgent {
  std::string engine;  // one of kContainerEngines
  std::string id;
  std::string name;
  std::string image;
  std::string state;          // as the engine says it: "running", "paused"...
  std::uint32_t started = 0;  // seconds since the epoch; 0 when unknown
  std::string run;            // the run's id; empty when none matched
  std::string launch;         // that run's launch name
  bool operator==(const RunningAgent&) const = default;
};

struct AgentList {
  std::vector<std::string> engines;  // the engines that answered
  std::vector<RunningAgent> agents;
  std::uint32_t live_runs = 0;  // runs of the workspace whose launcher is still running
  bool operator==(const AgentList&) const = default;
};

template <>
struct JsonRecord<RunningAgent> {
  static constexpr std::string_view name = "RunningAgent";
  static constexpr auto members = std::make_tuple(
      json_member("engine", &RunningAgent::engine, kContainerEngines),
      json_member("id", &RunningAgent::id), json_member("name", &RunningAgent::name),
      json_member("image", &RunningAgent::image), json_member("state", &RunningAgent::state),
      json_member("started", &RunningAgent::started), json_member("run", &RunningAgent::run),
      json_member("launch", &RunningAgent::launch));
};

template <>
struct JsonRecord<AgentList> {
  static constexpr std::string_view name = "AgentList";
  static constexpr auto members = std::make_tuple(json_member("engines", &AgentList::engines),
                                                  json_member("agents", &AgentList::agents),
                                                  json_member("liveRuns", &AgentList::live_runs));
};

// The containers with their runs. A container belongs to a run when that run is the only one of
// `runs` still running that started no later than the container: the launcher starts its
// containers after the run's start record, and with two candidates a guess could name the wrong
// launch, so none is named.
AgentList match_agents(std::vector<EngineContainer> containers, const std::vector<RunEntry>& runs);

// The commands.
std::expected<AgentList, std::string> list_agents(const std::string& workspace);
std::expected<void, std::string> stop_agent(const std::string& workspace, const std::string& engine,
                                            const std::string& id);

}  // namespace pondrel
