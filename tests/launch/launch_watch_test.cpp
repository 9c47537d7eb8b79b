/*
 * Checks that waiting on a workspace's launch folders answers with the current list once it
 * differs from the list the caller holds. The tests write launch files below a temporary
 * workspace, hand a known list to watch_launches_within and compare the answer. A limit of 24
 * hours means only a difference can end the wait in useful time, while a limit of zero must give
 * the unchanged list back.
 */
#include "launch/launch_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "support/temp_dir.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

class LaunchWatch : public ::testing::Test {
 protected:
  void put(const fs::path& relative) const { test::write_file(root / relative, "memory 1g\n"); }

  test::TempDir dir;
  fs::path root = dir.path() / "ws";
  std::string ws = root.string();
};

// What another program does to the launch folders while the window waits: each wakes the wait
// with the list as it now is, in either scope, a folder made meanwhile included.
TEST_F(LaunchWatch, AChangeOfTheListWakesTheWaitWithTheNewList) {
  const struct {
    const char* what;
    std::function<void()> act;
    std::vector<LaunchListEntry> after;
  } changes[] = {
      {"a pull brings the first shared launch",
       [this] { put(".pondrel/launches/pulled.conf"); },
       {{"mine", false}, {"pulled", true}}},
      {"a local launch is renamed",
       [this] {
         fs::rename(root / ".pondrel/local/launches/mine.conf",
                    root / ".pondrel/local/launches/yours.conf");
       },
       {{"pulled", true}, {"yours", false}}},
      {"a shared launch is removed",
       [this] { fs::remove(root / ".pondrel/launches/pulled.conf"); },
       {{"yours", false}}},
  };
  put(".pondrel/local/launches/mine.conf");
  // The rows share one workspace and build on each other, so their order matters: the second
  // expects the shared launch pulled by the first.
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    const auto before = list_launches(ws);
    ASSERT_TRUE(before.has_value());
    std::thread changer(change.act);
    const auto answer = watch_launches_within(ws, *before, std::chrono::hours(24));
    // Joined before the assertion, which may return early: destroying a thread that is still
    // joinable ends the whole process.
    changer.join();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, change.after);
  }
}

TEST_F(LaunchWatch, TheSameListAtTheLimitADifferentOneAtOnce) {
  put(".pondrel/launches/a.conf");
  const std::vector<LaunchListEntry> listed = {{"a", true}};
  EXPECT_EQ(watch_launches_within(ws, listed, std::chrono::seconds(0)), listed);
  EXPECT_EQ(watch_launches_within(ws, {}, std::chrono::hours(24)), listed);
}

}  // namespace
}  // namespace pondrel
