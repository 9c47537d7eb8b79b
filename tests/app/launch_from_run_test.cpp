/*
 * Checks launch_from_run, which turns the launch text recorded with a past run back into a
 * configuration. The fixture writes runs into a history below a temporary folder, and a test may
 * also save the launch as it is now. Hidden values are then taken from that present launch, and
 * those it cannot give are listed as lost. The last test covers runs that cannot be turned back at
 * all.
 */
#include "app/launch_from_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/launch_file_writer.h"
#include "launch/launch_store.h"
#include "run/run_history.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

class LaunchFromRunTest : public ::testing::Test {
 protected:
  // A run of `name` whose launch file held `config`, as Run records it.
  std::string record_run(const std::string& name, const LaunchConfig& config,
                         const std::string& kind = "run") {
    RunRecord record = new_run_record(kind, ws, "pondrel.sh");
    record.launch = name;
    record.scope = "local";
    // The record gets the rendered file text, not the configuration, so the code under test has to
    // read that text back.
    set_run_text(record, render_launch_file(config));
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(record_run_start(record));
    return record.id;
  }

  // Must stay ahead of the members below: they build their paths from it, and members are
  // initialized in the order they are declared.
  test::TempDir dir;
  test::EnvGuard home{"HOME", dir.path().string()};
  test::EnvGuard state{"XDG_STATE_HOME", (dir / "state").string()};
  std::string ws = (dir / "ws").string();
  LaunchRef ref{.workspace = ws, .name = "dev", .shared = false};
};

LaunchConfig with_env(std::string memory, std::vector<EnvVar> env) {
  LaunchConfig config;
  config.memory = std::move(memory);
  config.env = std::move(env);
  return config;
}

// The history never holds a hidden value: the launch as it is now gives each back by its key.
TEST_F(LaunchFromRunTest, HiddenValuesComeBackFromTheLaunchAsItIsNow) {
  const std::string id = record_run(
      "dev",
      with_env("2g", {{"TOKEN", "old-secret", true}, {"GONE", "x", true}, {"A", "1", false}}));
  // The present launch differs in each way that matters: TOKEN has a new value, GONE is missing, B
  // is new and the memory is 8g instead of 2g.
  ASSERT_TRUE(save_launch(ref, with_env("8g", {{"TOKEN", "new-secret", true}, {"B", "2", false}})));

  const auto answer = launch_from_run(ws, id);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->ref, ref);
  // Memory and A come from the run, and B is left out because the run never had it. TOKEN takes
  // today's value, while GONE keeps its place with an empty one.
  EXPECT_EQ(answer->config,
            with_env("2g", {{"TOKEN", "new-secret", true}, {"GONE", "", true}, {"A", "1", false}}));
  EXPECT_EQ(answer->lost_hidden, std::vector<std::string>{"GONE"});
  // What changes, from the file now; hidden lines marked for the window to mask.
  bool memory_changed = false;
  for (const LineChange& change : answer->changes) {
    // Collected over the whole loop, so the test does not depend on where the memory line stands
    // among the changes.
    memory_changed |= change.before == "memory 8g" && change.after == "memory 2g";
    if ((change.before && change.before->find("secret") != std::string::npos) ||
        (change.after && change.after->find("secret") != std::string::npos)) {
      EXPECT_TRUE(change.hidden);
    }
  }
  EXPECT_TRUE(memory_changed);
}

TEST_F(LaunchFromRunTest, ALaunchGoneSinceComesBackWithoutItsHiddenValues) {
  const std::string id = record_run("dev", with_env("2g", {{"TOKEN", "s", true}}));
  const auto answer = launch_from_run(ws, id);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->config, with_env("2g", {{"TOKEN", "", true}}));
  EXPECT_EQ(answer->lost_hidden, std::vector<std::string>{"TOKEN"});
}

TEST_F(LaunchFromRunTest, RefusesWhatIsNotAWholeLaunchTextOfThisWorkspace) {
  LaunchConfig long_text;
  // The arguments alone fill the stored limit, so the rendered text, with the rest of its line,
  // goes past it.
  long_text.agent_args = std::string(kMaxStoredText, 'a');
  const struct {
    const char* what;
    std::string id;
    std::string workspace;
    const char* says;
  } cases[] = {
      {"no such run", "00000000000000ff", ws, "No run"},
      {"a clean", record_run("", LaunchConfig{}, "clean"), ws, "did not start a launch"},
      {"another workspace", record_run("dev", LaunchConfig{}), "/elsewhere", "did not start"},
      {"a text kept cut", record_run("dev", long_text), ws, "only the start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = launch_from_run(c.workspace, c.id);
    ASSERT_FALSE(answer.has_value());
    EXPECT_NE(answer.error().find(c.says), std::string::npos) << answer.error();
  }
}

}  // namespace
}  // namespace pondrel
