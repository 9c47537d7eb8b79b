#include "launch/launch_approvals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launch/launch_file_reader.h"
#include "launch/launch_store.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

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
  const auto changed = review_launch(ws, "dev", false);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->state, "changed");
  EXPECT_EQ(changed->previous, mine);
  EXPECT_EQ(changed->current.volumes, (std::vector<VolumeMapping>{{"/home/u", "/mnt", "rw"}}));

  // A save by this app over the changed file does not approve it.
  mine.cpus = "4";
  ASSERT_TRUE(save_launch(ws, "dev", false, parse_launch_file(test::read_file(file("dev")))));
  EXPECT_EQ(state("dev"), "changed");

  // Approval pins the file reviewed: a file changed again since is refused.
  const auto reviewed = review_launch(ws, "dev", false);
  hand_write("dev", "memory 8g\nbind 0.0.0.0\n");
  EXPECT_EQ(approve_launch(ws, "dev", false, reviewed->fingerprint).error(), kChangedOnDisk);
  EXPECT_EQ(state("dev"), "changed");
  ASSERT_TRUE(approve_launch(ws, "dev", false, review_launch(ws, "dev", false)->fingerprint));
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

}  // namespace
}  // namespace pondrel
