/*
 * Checks how profile names are read from directory names and how the profiles of several places
 * are put together. list_profiles takes a path such as base/config, looks in its parent folder for
 * directories whose names begin with "config." and splits the rest at the dots.
 * discover_profiles_from does this for the launcher, home and workspace folders and labels each
 * entry with its scope. The tests build these folders in temporary directories.
 */
#include "launcher/profiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::TempDir;
using ::testing::UnorderedElementsAreArray;

// Empty pieces between dots are dropped, so "config..a..b." gives a and b. The row with Py and py
// needs a file system that tells upper from lower case.
TEST(ListProfiles, DirectoriesNamedConfigDotNamesDeclareProfiles) {
  const struct {
    const char* what;
    std::vector<std::string> dirs;
    std::vector<std::string> files;
    std::vector<std::string> names;  // in any order: the listing decides
  } cases[] = {
      {"nothing", {}, {}, {}},
      {"one", {"config.python"}, {}, {"python"}},
      {"several names, each once", {"config.python", "config.python.node"}, {}, {"python", "node"}},
      {"a file does not count", {}, {"config.go"}, {}},
      {"empty rest and empty pieces", {"config.", "config..a..b."}, {}, {"a", "b"}},
      {"other prefixes", {"config", "configx.a", "Config.b", "xconfig.c"}, {}, {}},
      {"case matters", {"config.Py", "config.py"}, {}, {"Py", "py"}},
      {"non-ASCII", {"config.ünï"}, {}, {"ünï"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so no directory of an earlier row adds names to a later one.
    TempDir base;
    for (const auto& dir : c.dirs) {
      std::filesystem::create_directories(base / dir);
    }
    for (const auto& file : c.files) {
      test::write_file(base / file, "");
    }
    const auto names = list_profiles(base / "config");
    // The matcher ignores order but not number: python listed twice for the two directories that
    // name it would fail.
    EXPECT_THAT(names, UnorderedElementsAreArray(c.names));
  }
}

TEST(ListProfiles, LinksAreFollowedAndUnreadableFoldersGiveNothing) {
  TempDir base;
  std::filesystem::create_directories(base / "elsewhere");
  std::filesystem::create_directory_symlink(base / "elsewhere", base / "config.linked");
  // The target does not exist, so this link leads to no directory and adds no name.
  std::filesystem::create_symlink(base / "missing", base / "config.dangling");
  EXPECT_EQ(list_profiles(base / "config"), std::vector<std::string>{"linked"});
  EXPECT_TRUE(list_profiles(base / "absent" / "config").empty());
  // The root path has no last component that could serve as a prefix.
  EXPECT_TRUE(list_profiles("/").empty());
}

TEST(ListProfiles, ThePrefixIsTheLastComponent) {
  TempDir base;
  std::filesystem::create_directories(base / "profile.a");
  std::filesystem::create_directories(base / "config.b");
  EXPECT_EQ(list_profiles(base / "profile"), std::vector<std::string>{"a"});
  // A last component that is not UTF-8 falls back to "config".
  EXPECT_EQ(list_profiles(base / "\xff"), std::vector<std::string>{"b"});
}

TEST(DiscoverProfiles, GlobalThenUserThenProjectWithOneEntryPerScope) {
  TempDir launcher;
  TempDir home;
  TempDir workspace;
  std::filesystem::create_directories(launcher / "config.python");
  std::filesystem::create_directories(home / ".pondrel" / "config.node.python");
  std::filesystem::create_directories(workspace / ".pondrel" / "config.python");

  const auto all = discover_profiles_from(launcher.path(), home.path(), workspace.path().string());
  // One global, two user and one project entry: python is kept once in each scope instead of being
  // merged. Stops here on another size, since the checks below index into the list.
  ASSERT_EQ(all.size(), 4u);
  // The order of scopes is fixed, but node and python come from the same directory name, so the
  // middle two are compared in any order.
  EXPECT_EQ(all[0], (ProfileEntry{"python", "global"}));
  EXPECT_THAT(
      std::vector<ProfileEntry>(all.begin() + 1, all.begin() + 3),
      UnorderedElementsAreArray({ProfileEntry{"node", "user"}, ProfileEntry{"python", "user"}}));
  EXPECT_EQ(all[3], (ProfileEntry{"python", "project"}));

  // A missing home folder and an empty workspace each leave out their scope without an error.
  EXPECT_EQ(discover_profiles_from(launcher.path(), std::nullopt, ""),
            std::vector<ProfileEntry>{(ProfileEntry{"python", "global"})});
  EXPECT_EQ(discover_profiles_from(std::nullopt, std::nullopt, workspace.path().string()),
            std::vector<ProfileEntry>{(ProfileEntry{"python", "project"})});
}

TEST(DiscoverProfiles, EncodesNameThenScope) {
  // Compares the encoded text, so the order of the two keys counts as well as their values.
  EXPECT_EQ(Json(ProfileEntry{"python", "user"}).dump(), R"({"name":"python","scope":"user"})");
}

}  // namespace
}  // namespace pondrel
