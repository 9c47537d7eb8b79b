#include "launch/approval_store.h"

#include <gtest/gtest.h>

#include "launch/approvals_fixture.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_pins.h"
#include "launch/launch_store.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

using test::mode_of;

class ApprovalStoreTest : public test::ApprovalsFixture {};

TEST_F(ApprovalStoreTest, WhatThisAppWroteIsApprovedAndChangesBehindItsBackAreNot) {
  LaunchConfig mine;
  mine.memory = "8g";
  ASSERT_TRUE(save_launch({ws, "dev", false}, mine));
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
  ASSERT_TRUE(save_launch({ws, "dev", false}, parse_launch_file(test::read_file(file("dev")))));
  EXPECT_EQ(state("dev"), "changed");

  // Approval pins the file reviewed: a file changed again since is refused.
  const std::string seen = reviewed("dev").fingerprint;
  hand_write("dev", "memory 8g\nbind 0.0.0.0\n");
  EXPECT_EQ(approve_launch({ws, "dev", false}, seen).error(), kChangedOnDisk);
  EXPECT_EQ(pin_launch_files({ws, "dev", false}, {seen}).error(), kNeedsReview);
  EXPECT_EQ(state("dev"), "changed");
  ASSERT_TRUE(approve_launch({ws, "dev", false}, reviewed("dev").fingerprint));
  EXPECT_EQ(state("dev"), "approved");
}

TEST_F(ApprovalStoreTest, NeverSeenLaunchesAreNewAndApprovalFollowsRenamesAndMoves) {
  hand_write("cloned", "agent claude\n", true);  // a shared launch from a fresh clone
  EXPECT_EQ(state("cloned", true), "new");
  EXPECT_EQ(state("missing"), "approved");  // no file: nothing would run from it

  ASSERT_TRUE(save_launch({ws, "a", false}, LaunchConfig{}));
  ASSERT_TRUE(rename_launch({ws, "a", false}, "b"));
  EXPECT_EQ(state("b"), "approved");
  ASSERT_TRUE(move_launch({ws, "b", false}, true));
  EXPECT_EQ(state("b", true), "approved");

  // Another workspace's launch of the same name is another launch.
  const std::string other = (home / "other").string();
  fs::create_directories(launch_file_path(other, "b", true).parent_path());
  fs::copy_file(file("b", true), launch_file_path(other, "b", true));
  const auto review = review_launch({other, "b", true});
  ASSERT_TRUE(review);
  EXPECT_EQ(review->state, "new");
}

TEST_F(ApprovalStoreTest, OldRecordsAreNotTrustedAndDeletedLaunchesLeaveNoRecord) {
  ASSERT_TRUE(save_launch({ws, "dev", false}, LaunchConfig{}));
  const fs::path dir = approvals_dir();
  // A record of the earlier 64-bit fingerprint scheme: never read, gone with the next write.
  test::write_file(dir / "0123456789abcdef.approved", "[\"x\",false,\"y\"]\nmemory 1g\n");
  ASSERT_TRUE(save_launch({ws, "other", false}, LaunchConfig{}));
  EXPECT_FALSE(fs::exists(dir / "0123456789abcdef.approved"));

  ASSERT_TRUE(delete_launch({ws, "dev", false}));
  ASSERT_TRUE(delete_launch({ws, "other", false}));
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
}  // namespace pondrel
