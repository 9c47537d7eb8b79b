#include "launch/launch_approvals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launch/launch_file_reader.h"
#include "launch/launch_store.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::mode_of;

namespace fs = std::filesystem;

class LaunchApprovalsTest : public ::testing::Test {
 protected:
  test::TempDir home;
  test::EnvGuard home_env{"HOME", home.path().string()};
  std::string ws = (home / "project").string();

  fs::path file(const std::string& name, bool shared = false) {
    return launch_file_path(ws, name, shared);
  }
  void hand_write(const std::string& name, const std::string& text, bool shared = false) {
    fs::create_directories(file(name, shared).parent_path());
    test::write_file(file(name, shared), text);
  }
  std::string state(const std::string& name, bool shared = false) {
    auto review = review_launch(ws, name, shared);
    EXPECT_TRUE(review) << review.error();
    return review ? review->state : "";
  }
  // The review of the one file the scope holds.
  FileReview reviewed(const std::string& name, bool shared = false) {
    auto review = review_launch(ws, name, shared);
    EXPECT_TRUE(review) << review.error();
    EXPECT_FALSE(!review || review->files.empty());
    return review && !review->files.empty() ? review->files.front() : FileReview{};
  }
};

TEST_F(LaunchApprovalsTest, WhatThisAppWroteIsApprovedAndChangesBehindItsBackAreNot) {
  LaunchConfig mine;
  mine.memory = "8g";
  ASSERT_TRUE(save_launch(ws, "dev", false, mine));
  EXPECT_EQ(state("dev"), "approved");
  // Kept outside the workspace, for the owner alone.
  EXPECT_EQ(mode_of(approvals_dir()), 0700u);
  for (const auto& entry : fs::directory_iterator(approvals_dir())) {
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
  }

  // An agent adds a volume: the review shows the old and the new record.
  hand_write("dev", "memory 8g\nvolume /home/u:/mnt:rw\n");
  const FileReview changed = reviewed("dev");
  EXPECT_EQ(changed.state, "changed");
  EXPECT_EQ(changed.path, file("dev").string());
  EXPECT_EQ(changed.previous, mine);
  EXPECT_EQ(changed.current.volumes, (std::vector<VolumeMapping>{{"/home/u", "/mnt", "rw"}}));

  // A save by this app over the changed file does not approve it.
  mine.cpus = "4";
  ASSERT_TRUE(save_launch(ws, "dev", false, parse_launch_file(test::read_file(file("dev")))));
  EXPECT_EQ(state("dev"), "changed");

  // Approval pins the file reviewed: a file changed again since is refused.
  const std::string seen = reviewed("dev").fingerprint;
  hand_write("dev", "memory 8g\nbind 0.0.0.0\n");
  EXPECT_EQ(approve_launch(ws, "dev", false, seen).error(), kChangedOnDisk);
  EXPECT_EQ(pin_launch_files(ws, "dev", {seen}).error(), kNeedsReview);
  EXPECT_EQ(state("dev"), "changed");
  ASSERT_TRUE(approve_launch(ws, "dev", false, reviewed("dev").fingerprint));
  EXPECT_EQ(state("dev"), "approved");
}

TEST_F(LaunchApprovalsTest, NeverSeenLaunchesAreNewAndApprovalFollowsRenamesAndMoves) {
  hand_write("cloned", "agent claude\n", true);  // a shared launch from a fresh clone
  EXPECT_EQ(state("cloned", true), "new");
  EXPECT_EQ(state("missing"), "approved");  // no file: nothing would run from it

  ASSERT_TRUE(save_launch(ws, "a", false, LaunchConfig{}));
  ASSERT_TRUE(rename_launch(ws, "a", "b", false));
  EXPECT_EQ(state("b"), "approved");
  ASSERT_TRUE(move_launch(ws, "b", false, true));
  EXPECT_EQ(state("b", true), "approved");

  // Another workspace's launch of the same name is another launch.
  const std::string other = (home / "other").string();
  fs::create_directories(launch_file_path(other, "b", true).parent_path());
  fs::copy_file(file("b", true), launch_file_path(other, "b", true));
  const auto review = review_launch(other, "b", true);
  ASSERT_TRUE(review);
  EXPECT_EQ(review->state, "new");
}

// The launcher may read either scope's file for a name: one planted beside an approved launch
// is reviewed too, and Run is refused until it is approved.
TEST_F(LaunchApprovalsTest, AFilePlantedInTheOtherScopeIsReviewedBeforeRun) {
  ASSERT_TRUE(save_launch(ws, "dev", false, LaunchConfig{}));
  hand_write("dev", "volume /:/host:rw\n", true);
  const auto review = review_launch(ws, "dev", false);
  ASSERT_TRUE(review);
  EXPECT_EQ(review->state, "new");
  ASSERT_EQ(review->files.size(), 2u);
  EXPECT_EQ(review->files[0].shared, false);
  EXPECT_EQ(review->files[0].state, "approved");
  EXPECT_EQ(review->files[1].shared, true);
  EXPECT_EQ(review->files[1].state, "new");
  EXPECT_EQ(review->files[1].path, file("dev", true).string());
  EXPECT_EQ(review->files[1].lines,
            (std::vector<LineChange>{{std::nullopt, "volume /:/host:rw", false}}));

  EXPECT_EQ(pin_launch_files(ws, "dev", {}).error(), kNeedsReview);
  const auto pins = pin_launch_files(ws, "dev", {review->files[1].fingerprint});
  ASSERT_TRUE(pins) << pins.error();
  ASSERT_EQ(pins->size(), 2u);
  EXPECT_EQ((*pins)[0].approve, false);
  EXPECT_EQ((*pins)[1].approve, true);
  EXPECT_EQ((*pins)[1].sha256, review->files[1].fingerprint);
  // Approved only once recorded (when the launcher starts).
  EXPECT_EQ(state("dev"), "new");
  record_pinned_approvals(ws, "dev", *pins);
  EXPECT_EQ(state("dev"), "approved");

  // Gone again from a scope: nothing is pinned there but its absence.
  fs::remove(file("dev", true));
  const auto after = pin_launch_files(ws, "dev", {});
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)[1].sha256, std::nullopt);
}

TEST_F(LaunchApprovalsTest, ChangedLinesShowHiddenValuesAsHiddenAndOddLinesAsTheyAre) {
  const std::string approved = "# head\n# @hidden\nenv API_KEY=old\nmemory 2g\n";
  const struct {
    const char* what;
    std::string now;
    std::vector<LineChange> lines;
  } cases[] = {
      {"a hidden value changed",
       "# head\n# @hidden\nenv API_KEY=new\nmemory 2g\n",
       {{"env API_KEY=old", "env API_KEY=new", true}}},
      {"a variable made hidden behind the user's back",
       "# head\n# @hidden\nenv API_KEY=old\nmemory 2g\n# @hidden\nenv TOKEN=x\n",
       {{std::nullopt, "# @hidden", false}, {std::nullopt, "env TOKEN=x", true}}},
      {"lines the app reads another way are still seen",
       "# head\n# @hidden\nenv API_KEY=old\nmemory 2g\nenv NAME\nMemory 64g\n",
       {{std::nullopt, "env NAME", false}, {std::nullopt, "Memory 64g", false}}},
      {"a line replaced in the middle",
       "# head\n# @hidden\nenv API_KEY=old\nmemory 4g\n",
       {{"memory 2g", "memory 4g", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(changed_lines(approved, c.now), c.lines);
  }
  // A long change is cut, and says how much was left out.
  std::string many;
  for (int i = 0; i < 1000; ++i) {
    many += "volume /v" + std::to_string(i) + ":/v:rw\n";
  }
  std::size_t left_out = 0;
  EXPECT_EQ(changed_lines(std::nullopt, many, &left_out).size(), 400u);
  EXPECT_EQ(left_out, 600u);
}

TEST_F(LaunchApprovalsTest, OldRecordsAreNotTrustedAndDeletedLaunchesLeaveNoRecord) {
  ASSERT_TRUE(save_launch(ws, "dev", false, LaunchConfig{}));
  const fs::path dir = approvals_dir();
  // A record of the earlier 64-bit fingerprint scheme: never read, gone with the next write.
  test::write_file(dir / "0123456789abcdef.approved", "[\"x\",false,\"y\"]\nmemory 1g\n");
  ASSERT_TRUE(save_launch(ws, "other", false, LaunchConfig{}));
  EXPECT_FALSE(fs::exists(dir / "0123456789abcdef.approved"));

  ASSERT_TRUE(delete_launch(ws, "dev", false));
  ASSERT_TRUE(delete_launch(ws, "other", false));
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace pondrel
