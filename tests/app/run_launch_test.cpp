/*
 * Checks prepare_run, which decides whether a launch must be reviewed before it runs and builds
 * the command line for the terminal. The fixture sets up a home with a stored launcher script, and
 * each test writes launch files with or without recorded approval. The tests cover an approved
 * launch, an unapproved file in the other scope and a launcher that is gone.
 */
#include "app/run_launch.h"

#include <gtest/gtest.h>

#include "launch/approval_store.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_paths.h"
#include "launch/launch_test_support.h"
#include "launcher/launcher_location.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

class PrepareRun : public ::testing::Test {
 protected:
  test::TempDir home;
  test::EnvGuard home_env{"HOME", home.path().string()};
  // The launcher chosen here is stored below HOME, never in the user's own preferences.
  test::EnvGuard config_env{"XDG_CONFIG_HOME", std::nullopt};
  std::string ws = (home / "project").string();
  std::filesystem::path launcher = home / "tools" / "pondrel.sh";

  void SetUp() override {
    // The script is created before its path is stored. If storing fails, the ASSERT in SetUp keeps
    // the test body from running.
    std::filesystem::create_directories(launcher.parent_path());
    test::write_file(launcher, "");
    ASSERT_TRUE(set_pondrel_script_path(launcher.string()));
  }

  // Approval is recorded for exactly the text written. With `approved` false the file is only put
  // on disk, as if something other than this app had made it.
  void write_launch(bool shared, const LaunchConfig& config, bool approved) {
    const std::string text = render_launch_file(config);
    std::filesystem::create_directories(launch_dir(ws, shared));
    test::write_file(launch_file_path(ws, "dev", shared), text);
    if (approved) {
      ASSERT_TRUE(remember_approved({ws, "dev", shared}, text));
    }
  }
};

// An approved launch needs no question: Run goes straight on, with the line the terminal runs,
// made from the file on disk.
TEST_F(PrepareRun, AnApprovedLaunchAsksNothingAndGivesTheLineOfItsFile) {
  write_launch(false, test::agent_config("claude", false, "--model big"), true);
  const auto prepared = prepare_run({ws, "dev", false}, true);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_FALSE(prepared->review.ask);
  EXPECT_EQ(prepared->review.state, "approved");
  EXPECT_TRUE(prepared->review.files.empty());
  // The second argument of prepare_run, true here, gives --rebuild. The agent's own arguments
  // follow "--", which the test below shows is left out when there are none.
  EXPECT_EQ(prepared->command_line,
            launcher.string() + " --path " + ws + " --launch dev --rebuild claude -- --model big");
}

TEST_F(PrepareRun, AFilePlantedInTheOtherScopeIsAskedAbout) {
  write_launch(false, test::agent_config("claude", false, ""), true);
  LaunchConfig planted;
  planted.embed_docker = true;
  write_launch(true, planted, false);
  const auto prepared = prepare_run({ws, "dev", false}, false);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_TRUE(prepared->review.ask);
  EXPECT_EQ(prepared->review.state, "new");
  ASSERT_EQ(prepared->review.files.size(), 1u);
  EXPECT_TRUE(prepared->review.files[0].shared);
  // The line is the one of the file that runs, the selected scope's.
  EXPECT_EQ(prepared->command_line, launcher.string() + " --path " + ws + " --launch dev claude");
}

TEST_F(PrepareRun, WithoutALauncherItSaysSoAsTheSearchDoes) {
  // SetUp has already stored this path, so the preference now names a script that no longer
  // exists.
  std::filesystem::remove(launcher);
  write_launch(false, LaunchConfig{}, true);
  const auto prepared = prepare_run({ws, "dev", false}, false);
  ASSERT_FALSE(prepared);
  // rfind with position 0 tests for a prefix, so the message may go on after the fixed text.
  EXPECT_EQ(prepared.error().rfind(kLauncherNotFound, 0), 0u) << prepared.error();
}

}  // namespace
}  // namespace pondrel
