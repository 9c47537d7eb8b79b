/*
 * Checks what saving, viewing and opening a launch answer, against real launch files in a
 * temporary workspace. A fingerprint of the file text links the calls: an answer hands it out and
 * a later save passes it back, so a change made in between is noticed. The last test follows what
 * opening a launch writes to the list of remembered workspaces.
 */
#include "app/launch_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launch/launch_paths.h"
#include "launch/launch_store.h"
#include "support/temp_dir.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

class LaunchViewTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(ws); }

  // Computed from the file as it is on disk, so a fingerprint in an answer is compared with the
  // real text and not with itself.
  std::string file_fingerprint(const LaunchRef& ref) const {
    return launch_fingerprint(test::read_file(launch_file_path(ref.workspace, ref.name, ref.shared)));
  }

  test::TempDir dir;
  test::EnvGuard home{"HOME", dir.path().string()};
  test::EnvGuard state{"XDG_STATE_HOME", (dir / "state").string()};
  std::string ws = (dir / "ws").string();
  LaunchRef dev{ws, "dev", false};
};

TEST_F(LaunchViewTest, ASaveAnswersTheFileAsWrittenSoNothingNeedsReadingAfterIt) {
  LaunchConfig config;
  config.memory = "8g";
  config.ports = {{"8080", "80"}};
  // The order matters: the unchecked pass creates the file, and the checked pass then reads its
  // fingerprint before saving again.
  for (const bool with_fingerprint : {false, true}) {
    SCOPED_TRACE(with_fingerprint ? "checked against what was seen" : "unchecked");
    const auto seen =
        with_fingerprint ? std::optional<std::string>(file_fingerprint(dev)) : std::nullopt;
    const auto saved = save_launch_view(dev, config, seen);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->ref, dev);
    EXPECT_EQ(saved->config, config);
    EXPECT_EQ(saved->fingerprint, file_fingerprint(dev));
    EXPECT_EQ(saved->path, launch_file_path(ws, "dev", false).string());
    // What this app writes stays approved; its findings are those of the file written.
    EXPECT_EQ(saved->review, "approved");
    EXPECT_EQ(saved->findings, check_launch(ws, "dev", false, config).value());
    // A fresh view must agree with the answer of the save, otherwise a caller that keeps that
    // answer would hold stale data.
    const auto opened = view_launch(dev);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->fingerprint, saved->fingerprint);
    EXPECT_EQ(opened->findings, saved->findings);
  }
}

TEST_F(LaunchViewTest, AFileChangedSinceItWasSeenIsRefusedAndLeftAsItIs) {
  // The empty fingerprint is what a view gives for a launch without a file, so this first save
  // says that none was seen.
  const auto first = save_launch_view(dev, LaunchConfig{}, std::string());
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto file = launch_file_path(ws, "dev", false);
  // The temporary stream closes at the end of this statement, so the added line is on disk before
  // the file is read back.
  std::ofstream(file, std::ios::app) << "# edited by hand\n";
  const std::string by_hand = test::read_file(file);
  LaunchConfig mine;
  mine.cpus = "4";
  // The fingerprint is from before the hand edit and no longer matches the file, which is what
  // makes this save fail.
  const auto refused = save_launch_view(dev, mine, first->fingerprint);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kChangedOnDisk);
  EXPECT_EQ(test::read_file(file), by_hand);
  // Opened again, it reads as edited, and Run would show what changed.
  const auto opened = view_launch(dev);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->fingerprint, launch_fingerprint(by_hand));
  EXPECT_EQ(opened->review, "changed");
}

TEST_F(LaunchViewTest, ALaunchWithoutAFileReadsAsTheDefaultsWithNoPath) {
  const auto view = view_launch(dev);
  // A missing file is no error. The absent path is what tells it from a file that happens to hold
  // the defaults.
  ASSERT_TRUE(view.has_value()) << view.error();
  EXPECT_EQ(view->config, LaunchConfig{});
  EXPECT_EQ(view->fingerprint, "");
  EXPECT_EQ(view->path, std::nullopt);
}

TEST_F(LaunchViewTest, OpeningRemembersTheLaunchForItsWorkspaceOnly) {
  const std::string other = (dir / "other").string();
  // Each entry holds a folder, a display name and the launch last open there. Opening dev must
  // fill in the launch of `ws` and leave its name and the entry of `other` alone.
  ASSERT_TRUE(save_workspaces({{{ws, "Proj", {}}, {other, "", {}}}, other}));
  ASSERT_TRUE(save_launch(ws, "dev", true, LaunchConfig{}));
  const auto opened = open_launch({ws, "dev", true});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(load_workspaces(),
            (WorkspacesFile{{{ws, "Proj", {"dev", true}}, {other, "", {}}}, ws}));
  // A workspace not in the list remembers nothing; a launch that cannot be read is not recorded.
  const std::string elsewhere = (dir / "elsewhere").string();
  // The folder is made so that its absence from the list is the one thing that sets it apart.
  fs::create_directories(elsewhere);
  ASSERT_TRUE(open_launch({elsewhere, "x", false}).has_value());
  // "../x" would lead out of the launch folder. The comparison below shows that neither of these
  // two calls changed the list.
  ASSERT_FALSE(open_launch({ws, "../x", false}).has_value());
  EXPECT_EQ(load_workspaces(),
            (WorkspacesFile{{{ws, "Proj", {"dev", true}}, {other, "", {}}}, ws}));
}

}  // namespace
}  // namespace pondrel
