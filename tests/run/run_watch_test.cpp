/*
 * Checks the stamp that sums up the run history, the runs' locks and one watched run's log, and
 * the wait that ends when that stamp changes. The fixture points the state and runtime folders at
 * temporary ones, so history, logs and lock files start empty. The tests change one of them, by a
 * record call, a held lock or appended text, and compare the stamps taken before and after.
 */
#include "run/run_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fstream>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"
#include "run/live_runs.h"
#include "run/run_history.h"
#include "run/run_logs.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::EnvGuard;
using test::TempDir;

constexpr std::string_view kRun = "00000000000000a1";
constexpr std::string_view kOther = "00000000000000b2";

class RunWatch : public ::testing::Test {
 protected:
  // Held as the terminal script holds it: on a descriptor open for appending, marked.
  platform::UniqueFd hold_lock(std::string_view id) {
    const auto file = prepare_live_file(id);
    EXPECT_TRUE(file.has_value());
    platform::UniqueFd fd(::open(file->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    // Without waiting, so a lock that someone else holds fails the check instead of hanging the
    // test.
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::write(fd.get(), "live\n", 5), 5);
    // The lock lasts as long as this descriptor: resetting it is how the tests let a script die.
    return fd;
  }

  static void append_log(std::string_view id, const std::string& text) {
    const auto path = run_log_path(id);
    std::filesystem::create_directories(path->parent_path());
    std::ofstream(*path, std::ios::app) << text;
  }

  TempDir state;
  TempDir runtime;
  // Declared after both folders, whose paths the guards read while the fixture is built.
  EnvGuard state_env{"XDG_STATE_HOME", state.path().string()};
  EnvGuard runtime_env{"XDG_RUNTIME_DIR", runtime.path().string()};
  const std::optional<std::string> run{std::string(kRun)};
};

// Each step either changes what the Runs view shows (the stamp moves) or does not.
TEST_F(RunWatch, TheStampMovesWithTheHistoryTheLocksAndTheWatchedLog) {
  platform::UniqueFd lock;
  const struct {
    const char* what;
    std::function<void()> act;
    bool moves;
  } steps[] = {
      {"a run starts", [] { ASSERT_TRUE(record_run_start(new_run_record("run", "/w", "x"))); },
       true},
      {"its lock is taken", [&] { lock = hold_lock(kRun); }, true},
      {"its output grows", [] { append_log(kRun, "hello\n"); }, true},
      {"another run's output grows", [] { append_log(kOther, "other\n"); }, false},
      {"the history is read", [] { (void)list_runs("/w"); }, false},
      {"its script dies", [&] { lock.reset(); }, true},
  };
  // Each step is measured against the stamp the step before it left, so the order of the rows
  // matters.
  std::string before = runs_stamp(run);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const std::string after = runs_stamp(run);
    EXPECT_EQ(after != before, step.moves) << before << " -> " << after;
    before = after;
  }
}

// The wait ends with the change, not with its limit: a killed script, whose lock goes with it,
// and a new record in the history wake it.
TEST_F(RunWatch, AWatchAnswersTheChangeItWaitedFor) {
  const struct {
    const char* what;
    std::string_view id;
    std::function<void(platform::UniqueFd& lock)> act;
  } changes[] = {
      {"the script dies", kRun, [](platform::UniqueFd& lock) { lock.reset(); }},
      {"the run ends", kOther,
       [](platform::UniqueFd&) { ASSERT_TRUE(record_run_end(kOther, 3, "exited")); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    // Taken before the stamp, so that dropping the lock later is a change against it.
    platform::UniqueFd lock = hold_lock(change.id);
    const std::string stamp = runs_stamp(run);
    std::thread changer([&] { change.act(lock); });
    // The change may come before or during the wait; either way the stamp no longer matches. A
    // missed change would hang here for a day rather than pass as a timed-out answer.
    const auto answer = watch_runs_within(stamp, run, std::chrono::hours(24));
    changer.join();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_NE(*answer, stamp);
    EXPECT_EQ(*answer, runs_stamp(run));
  }
}

TEST_F(RunWatch, NothingChangedAnswersTheSameStampAtTheLimitAndADifferentOneAtOnce) {
  const std::string stamp = runs_stamp(run);
  EXPECT_EQ(watch_runs_within(stamp, run, std::chrono::seconds(0)), stamp);
  // A wait here would last a day, so a differing stamp has to be answered before waiting.
  EXPECT_EQ(watch_runs_within("", run, std::chrono::hours(24)), stamp);
}

}  // namespace
}  // namespace pondrel
