// Which run of this app a container belongs to.
#include "run/running_agents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pondrel {
namespace {

// Builds the launch name from the id ("a" gives "launch-a"), so the test can work out the expected
// launch from the run's id alone.
RunEntry agent_test_run(const char* id, std::uint32_t time, const char* state,
                        const char* kind = "run") {
  RunEntry entry;
  entry.run.id = id;
  entry.run.kind = kind;
  entry.run.time = time;
  entry.run.launch = std::string("launch-") + id;
  entry.state = state;
  return entry;
}

TEST(RunningAgents, AContainerBelongsToTheOnlyLiveRunStartedBeforeIt) {
  struct Case {
    const char* what;
    std::vector<RunEntry> runs;
    // Compared with the runs' start times, an equal time counting as started before. Zero means
    // unknown, and then no run is matched.
    std::uint32_t started;
    const char* run;
    // Counts live launches whatever their start: with runs at 100 and 110 and a container at 105
    // only "a" is a candidate, yet the count is 2. Cleans and ended or lost runs stay out.
    std::uint32_t live_runs;
  };
  const Case cases[] = {
      {"one live run before it", {agent_test_run("a", 100, "running")}, 105, "a", 1},
      {"the same second", {agent_test_run("a", 100, "running")}, 100, "a", 1},
      {"a run started after it", {agent_test_run("a", 110, "running")}, 105, "", 1},
      {"an ended run",
       {agent_test_run("a", 100, "ended"), agent_test_run("b", 100, "lost")},
       105,
       "",
       0},
      {"a clean is no launch", {agent_test_run("a", 100, "running", "clean")}, 105, "", 0},
      {"two candidates: no guess",
       {agent_test_run("a", 100, "running"), agent_test_run("b", 102, "running")},
       105,
       "",
       2},
      {"one before, one after",
       {agent_test_run("a", 100, "running"), agent_test_run("b", 110, "running")},
       105,
       "a",
       2},
      {"no start time", {agent_test_run("a", 100, "running")}, 0, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineContainer container{"podman", "c1", "web", "img", "running", c.started, {"/w"}};
    const AgentList list = match_agents({container}, c.runs);
    ASSERT_EQ(list.agents.size(), 1u);
    const RunningAgent& agent = list.agents[0];
    // An empty run id means no owner, so the first character decides whether a launch name is
    // expected too.
    EXPECT_EQ(agent, (RunningAgent{"podman", "c1", "web", "img", "running", c.started, c.run,
                                   *c.run ? std::string("launch-") + c.run : ""}));
    EXPECT_EQ(list.live_runs, c.live_runs);
  }
}

}  // namespace
}  // namespace pondrel
