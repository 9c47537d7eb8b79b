/*
 * Follows an approval from the moment a run is launched until the run's own records decide about
 * it. Each row pins a launch file, records a run's start, keeps the approval as pending under the
 * run's id, lets a shell append the row's records to the history and then settles. The order
 * matters, since settling compares the pending files with what the history says by then.
 */
#include "run/pending_approvals.h"

#include <gtest/gtest.h>

#include <string>

#include "launch/approval_store.h"
#include "launch/launch_paths.h"
#include "launch/launch_test_support.h"
#include "platform/process.h"
#include "run/run_history.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::EnvGuard;
using test::TempDir;

// A pending approval becomes an approval only with its run's "started" record; one whose run
// ended without it, or that is a day old, goes unrecorded.
TEST(PendingApprovals, SettleOnlyWhenTheRunsLauncherStarted) {
  TempDir work;
  // Set before a path is asked for, so that history and approvals land in the temporary folder.
  EnvGuard home("HOME", (work / "home").string());
  EnvGuard state("XDG_STATE_HOME", (work / "state").string());
  const std::string workspace = (work / "ws").string();
  std::filesystem::create_directories(launch_dir(workspace, false));
  const auto file = launch_file_path(workspace, "dev", false);
  const auto history = prepare_run_history();
  ASSERT_TRUE(history) << history.error();
  const auto pending = history->parent_path() / "pending-approvals";
  const struct {
    const char* what;
    const char* records;  // what the script appends after the start record
    bool aged;
    bool approved;
    bool kept;
  } cases[] = {
      {"started", "pondrel_run_started\n", false, true, false},
      {"started and ended", "pondrel_run_started\npondrel_run_ended 0 exited\n", false, true,
       false},
      {"refused without starting", "pondrel_run_ended 1 refused\n", false, false, false},
      {"no word yet", "", false, false, true},
      {"no word for a day", "", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row's name makes each file's content, and so its fingerprint, different from the row
    // before.
    test::write_file(file, std::string("agent claude\n# ") + c.what + "\n");
    forget_approval({workspace, "dev", false});
    auto pins =
        pin_launch_files({workspace, "dev", false}, {launch_fingerprint(test::read_file(file))});
    ASSERT_TRUE(pins) << pins.error();
    const RunRecord record = new_run_record("run", workspace, "x");
    ASSERT_TRUE(record_run_start(record));
    ASSERT_TRUE(keep_pending_approvals(record.id, {workspace, "dev", false}, *pins));
    const auto kept = pending / (record.id + ".json");
    EXPECT_EQ(test::mode_of(kept), 0600U);
    if (c.aged) {
      const std::string text = test::read_file(kept);
      const std::size_t at = text.find("\"time\":");
      ASSERT_NE(at, std::string::npos);
      // Seven is the length of "time": with its quotes and colon. The digits from there to the
      // next comma are replaced by 1, so "time":1700, becomes "time":1, and the approval looks far
      // older than a day.
      const std::size_t value = at + 7;
      test::write_file(kept, text.substr(0, value) + "1" + text.substr(text.find(',', value)));
    }
    // The row's records are commands for the same shell that has just read the text of
    // run_end_shell.
    const auto ran =
        platform::run_process("/bin/bash", {"-c", run_end_shell(record.id, *history) + c.records});
    ASSERT_TRUE(ran && ran->exit_code == 0);
    settle_pending_approvals();
    EXPECT_EQ(review_launch({workspace, "dev", false})->state == "approved", c.approved);
    EXPECT_EQ(std::filesystem::exists(kept), c.kept);
  }
}

}  // namespace
}  // namespace pondrel
