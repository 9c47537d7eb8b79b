/*
 * Tests moving a launch file to the desktop trash and back, and the refusals that come before a
 * file is handed to the desktop. trash_launch returns an undo value, which restore_launch takes to
 * put the file back; in between, the tests look at the workspace and the trash on disk. Each test
 * has its own temporary directory, with HOME and XDG_DATA_HOME pointing into it, so the user's own
 * trash is not touched.
 */
#include "launch/launch_desktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launch/approval_store.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// GLib reads HOME and XDG_DATA_HOME once per process; ctest runs each test in its own.
class LaunchDesktopTest : public ::testing::Test {
 protected:
  // The place of launches named with shared false; those with shared true lie in
  // .pondrel/launches.
  fs::path local(const std::string& file) const { return root / ".pondrel/local/launches" / file; }
  fs::path trash() const { return dir / "data/Trash"; }
  // Creates home but not data/Trash, so a test can take a missing trash directory as proof that
  // nothing was trashed.
  void SetUp() override { fs::create_directories(dir / "home"); }

  // Has to stay the first member: the guards and root are built from its path, and members are
  // initialised in the order they are declared and destroyed in reverse.
  test::TempDir dir;
  test::EnvGuard home{"HOME", (dir / "home").string()};
  // The home trash, on the workspace's file system.
  test::EnvGuard data{"XDG_DATA_HOME", (dir / "data").string()};
  fs::path root = dir.path() / "ws";
  std::string ws = root.string();
};

// Hand-edited text, a hidden value, no final line feed: nothing of it may be lost.
constexpr const char* kHandEdited =
    "# mine\r\nmemory   4g\n# @hidden\nenv TOKEN=s3cret\nfuture-key 1";

TEST_F(LaunchDesktopTest, TrashedLaunchComesBackByteForByteWithItsApproval) {
  test::write_file(local("dev.conf"), kHandEdited);
  // The mode is set explicitly, so the check after the restore does not depend on the umask.
  fs::permissions(local("dev.conf"), fs::perms(0600));
  // The approval holds the same text as the file. Trashing has to drop it and restoring has to
  // bring it back.
  ASSERT_TRUE(remember_approved({ws, "dev", false}, kHandEdited));

  auto trashed = trash_launch({ws, "dev", false});
  ASSERT_TRUE(trashed) << trashed.error();
  EXPECT_FALSE(fs::exists(local("dev.conf")));
  EXPECT_FALSE(approved_text({ws, "dev", false}));
  // The freedesktop trash keeps the file under files and a record about it under info, with
  // .trashinfo added to the name. A restore has to remove both.
  EXPECT_EQ(test::read_file(trash() / "files/dev.conf"), kHandEdited);
  EXPECT_THAT(test::read_file(trash() / "info/dev.conf.trashinfo"), HasSubstr("dev.conf"));

  auto restored = restore_launch(trashed->undo);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(test::read_file(local("dev.conf")), kHandEdited);
  EXPECT_EQ(test::mode_of(local("dev.conf")), 0600U);
  EXPECT_EQ(approved_text({ws, "dev", false}), kHandEdited);
  EXPECT_FALSE(fs::exists(trash() / "files/dev.conf"));
  EXPECT_FALSE(fs::exists(trash() / "info/dev.conf.trashinfo"));
  // Once back, the same undo has nothing left to do.
  EXPECT_THAT(restore_launch(trashed->undo).error(), HasSubstr("Nothing to undo"));
}

TEST_F(LaunchDesktopTest, RestoreNeverReplacesAFileThatAppearedMeanwhile) {
  test::write_file(local("dev.conf"), "memory 1g\n");
  auto trashed = trash_launch({ws, "dev", false});
  ASSERT_TRUE(trashed) << trashed.error();
  // A new file takes the old path before the undo. The restore has to fail, leave the newer text
  // alone and keep the trashed copy.
  test::write_file(local("dev.conf"), "memory 2g\n");

  auto restored = restore_launch(trashed->undo);
  ASSERT_FALSE(restored);
  EXPECT_THAT(restored.error(), HasSubstr("has appeared meanwhile"));
  EXPECT_EQ(test::read_file(local("dev.conf")), "memory 2g\n");
  EXPECT_EQ(test::read_file(trash() / "files/dev.conf"), "memory 1g\n");

  // Removed again, the kept undo still works.
  fs::remove(local("dev.conf"));
  ASSERT_TRUE(restore_launch(trashed->undo));
  EXPECT_EQ(test::read_file(local("dev.conf")), "memory 1g\n");
}

TEST_F(LaunchDesktopTest, TwoTrashedLaunchesOfOneNameComeBackEachAsItWas) {
  test::write_file(local("dev.conf"), "memory 1g\n");
  auto first = trash_launch({ws, "dev", false});
  test::write_file(local("dev.conf"), "memory 2g\n");
  auto second = trash_launch({ws, "dev", false});
  ASSERT_TRUE(first && second);
  // Both trashed files were called dev.conf, so the name cannot tell them apart. The first undo
  // has to find the 1g entry while the 2g one is still in the trash.
  ASSERT_TRUE(restore_launch(first->undo));
  EXPECT_EQ(test::read_file(local("dev.conf")), "memory 1g\n");
  // The path has to be free again, because a restore does not replace an existing file.
  fs::remove(local("dev.conf"));
  ASSERT_TRUE(restore_launch(second->undo));
  EXPECT_EQ(test::read_file(local("dev.conf")), "memory 2g\n");
}

TEST_F(LaunchDesktopTest, OnlyALaunchsOwnRegularFileIsHandedOver) {
  fs::create_directories(root / ".pondrel/launches");
  fs::create_directories(dir / "elsewhere");
  test::write_file(dir / "elsewhere/secret.conf", "memory 9g\n");
  fs::create_symlink(dir / "elsewhere/secret.conf", root / ".pondrel/launches/linked.conf");
  fs::create_directories(root / ".pondrel/launches/folder.conf");
  fs::create_directories(root / ".pondrel/local");
  // Here the directory itself is the link, so the launch secret is a regular file reached through
  // a linked parent. A check of the last path component alone would accept it.
  fs::create_directory_symlink(dir / "elsewhere", root / ".pondrel/local/launches");
  struct Case {
    std::string name;
    bool shared;
    std::string refusal;
  };
  const Case cases[] = {
      {"linked", true, "is a symbolic link"}, {"folder", true, "is not a regular file"},
      {"absent", true, "does not exist"},     {"secret", false, "is a symbolic link"},
      {"../x", true, "Invalid launch name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(launch_file_location({ws, c.name, c.shared}).error(), HasSubstr(c.refusal));
    EXPECT_THAT(open_launch_file({ws, c.name, c.shared}).error(), HasSubstr(c.refusal));
    EXPECT_THAT(show_launch_file({ws, c.name, c.shared}).error(), HasSubstr(c.refusal));
    EXPECT_THAT(trash_launch({ws, c.name, c.shared}).error(), HasSubstr(c.refusal));
  }
  // Neither link was followed: the file they lead to keeps its text, and no trash directory was
  // made.
  EXPECT_EQ(test::read_file(dir / "elsewhere/secret.conf"), "memory 9g\n");
  EXPECT_FALSE(fs::exists(trash()));
}

TEST_F(LaunchDesktopTest, LocationIsTheLaunchFilesPath) {
  test::write_file(root / ".pondrel/launches/dev.conf", "memory 1g\n");
  EXPECT_EQ(launch_file_location({ws, "dev", true}),
            (root / ".pondrel/launches/dev.conf").string());
}

}  // namespace
}  // namespace pondrel
