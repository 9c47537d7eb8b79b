/*
 * Checks ChangeWatch against real file activity. A watch is opened on a folder that does not exist
 * yet, one act is run in the parent folder, and wait() then tells whether the act counted as a
 * change. The parameter holds the act and the expected outcome, and that outcome also picks the
 * deadline. The order matters: the parent and its file are made before the watch opens, and the
 * act comes after.
 */
#include "platform/change_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <vector>

#include "support/temp_dir.h"

namespace pondrel::platform {
namespace {

using Outcome = ChangeWatch::Outcome;

std::chrono::steady_clock::time_point now() {
  // The steady clock is not moved when the system time is set, so a deadline keeps its distance.
  return std::chrono::steady_clock::now();
}

// Long enough that only a change (or its absence, already queued) decides the answer.
std::chrono::steady_clock::time_point far() {
  // With this deadline a missed event shows as a test that hangs, not as a quick timed_out.
  return now() + std::chrono::hours(24);
}

struct WatchCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Receives the existing parent, "state", not the watched folder, which is still missing when the
  // act begins.
  std::function<void(const std::filesystem::path& folder)> act;
  Outcome expected;
};

class ChangeWatchTest : public ::testing::TestWithParam<WatchCase> {};

// What a writer does is seen, also in a folder made after the watch began; what a reader does
// is not, since the watch's owner reads the files itself. A deadline already past asks only for
// what has happened: the system queues events before the call that caused them returns.
TEST_P(ChangeWatchTest, SeesWhatWritersDoAndNotWhatReadersDo) {
  const test::TempDir root;
  const std::filesystem::path folder = root / "state/pondrel";
  std::filesystem::create_directories(root / "state");
  // Written before the watch opens, so making this file cannot be taken for the change under test.
  test::write_file(root / "state/kept", "x");
  const std::vector<std::filesystem::path> folders = {folder};
  auto watch = ChangeWatch::open(folders);
  ASSERT_TRUE(watch.has_value()) << watch.error().text;
  GetParam().act(root / "state");
  // For timed_out the deadline has passed by the time wait() looks at it, so the negative case
  // costs no waiting.
  const auto outcome = watch->wait(GetParam().expected == Outcome::changed ? far() : now());
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text;
  EXPECT_EQ(*outcome, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Acts, ChangeWatchTest,
                         ::testing::Values(WatchCase{"FolderMade",
                                                     [](const std::filesystem::path& state) {
                                                       std::filesystem::create_directory(state /
                                                                                         "pondrel");
                                                     },
                                                     Outcome::changed},
                                           WatchCase{"FileAppended",
                                                     [](const std::filesystem::path& state) {
                                                       // The temporary stream is closed at the end of this
                                                       // statement, so the text has reached the file before
                                                       // wait() is called.
                                                       std::ofstream(state / "kept", std::ios::app)
                                                           << "more";
                                                     },
                                                     Outcome::changed},
                                           WatchCase{"FileRemoved",
                                                     [](const std::filesystem::path& state) {
                                                       // The file lies beside the watched folder, not in
                                                       // it: while that folder is missing, changes in its
                                                       // parent count.
                                                       std::filesystem::remove(state / "kept");
                                                     },
                                                     Outcome::changed},
                                           WatchCase{"FileRead",
                                                     [](const std::filesystem::path& state) {
                                                       (void)test::read_file(state / "kept");
                                                     },
                                                     Outcome::timed_out}),
                         [](const ::testing::TestParamInfo<WatchCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(ChangeWatch, AMissingFolderAboveEverythingIsAnError) {
  // An absolute path has the root as an existing ancestor. Taking the parents of this relative one
  // ends in an empty path, so open() can find nothing to watch.
  const std::vector<std::filesystem::path> folders = {"relative/never/there"};
  EXPECT_FALSE(ChangeWatch::open(folders).has_value());
}

}  // namespace
}  // namespace pondrel::platform
