/*
 * Checks how the launcher's folder, its script and its version are found on disk. The fixture lays
 * out a bundle-like tree and a home folder in a temporary directory, and the tests add and remove
 * files there. The folder search tries the executable's folder, then the parent of that, then
 * .pondrel in the home folder, and takes the first one with a script. The other two lookups work
 * inside one given folder.
 */
#include "launcher/launcher_location.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::TempDir;

// app/Contents/MacOS/pondrel-ui as in a bundle, plus a home folder.
class LauncherLocation : public ::testing::Test {
 protected:
  // Declared first because members are initialised in order of declaration and the paths below are
  // built from it.
  TempDir root;
  std::filesystem::path exe_dir = root / "app" / "Contents" / "MacOS";
  std::filesystem::path exe = exe_dir / "pondrel-ui";
  std::filesystem::path parent = root / "app" / "Contents";
  std::filesystem::path home = root / "home";
  std::filesystem::path home_dir = home / ".pondrel";

  void SetUp() override {
    std::filesystem::create_directories(exe_dir);
    std::filesystem::create_directories(home_dir);
  }
};

TEST_F(LauncherLocation, TakesTheFirstCandidateHoldingAScript) {
  const struct {
    const char* what;
    std::vector<std::filesystem::path> entries;  // made as files unless they end in /
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"home only", {home_dir / "pondrel.sh"}, home_dir},
      {"beside the executable wins", {exe_dir / "pondrel.sh", home_dir / "pondrel.sh"}, exe_dir},
      {"the parent before home", {parent / "pondrel.ps1", home_dir / "pondrel.sh"}, parent},
      {"beside the executable before the parent",
       {exe_dir / "pondrel.ps1", parent / "pondrel.sh"},
       exe_dir},
      {"a directory of that name counts", {parent / "pondrel.sh/"}, parent},
      {"other names do not", {exe_dir / "pondrel.bash", exe_dir / "Pondrel.sh"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : c.entries) {
      if (entry.string().ends_with("/")) {
        std::filesystem::create_directories(entry);
      } else {
        test::write_file(entry, "");
      }
    }
    EXPECT_EQ(find_launcher_dir_from(exe, home), c.found);
    // The rows share one tree, so each clears what it made. A script left in exe_dir by the third
    // row would win over the parent folder in the fourth.
    for (const auto& entry : c.entries) {
      std::filesystem::remove(entry);
    }
  }
}

TEST_F(LauncherLocation, UnknownCandidatesAreSkipped) {
  test::write_file(home_dir / "pondrel.sh", "");
  EXPECT_EQ(find_launcher_dir_from(std::nullopt, home), home_dir);
  // The root path is its own parent and holds no script here, so the search has to go on to the
  // home folder.
  EXPECT_EQ(find_launcher_dir_from(std::filesystem::path("/"), home), home_dir);
  test::write_file(exe_dir / "pondrel.sh", "");
  EXPECT_EQ(find_launcher_dir_from(exe, std::nullopt), exe_dir);
  std::filesystem::remove(exe_dir / "pondrel.sh");
  std::filesystem::remove(home_dir / "pondrel.sh");
  EXPECT_EQ(find_launcher_dir_from(std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(LauncherLocation, TheShellScriptComesBeforeThePowerShellOne) {
  EXPECT_EQ(launcher_script_in(exe_dir), std::nullopt);
  // Written first, so that it is found alone. It stays in place while the shell script is added,
  // which shows that order of preference decides.
  test::write_file(exe_dir / "pondrel.ps1", "");
  EXPECT_EQ(launcher_script_in(exe_dir), exe_dir / "pondrel.ps1");
  test::write_file(exe_dir / "pondrel.sh", "");
  EXPECT_EQ(launcher_script_in(exe_dir), exe_dir / "pondrel.sh");
}

TEST_F(LauncherLocation, VersionIsTheTrimmedFileOrUnknown) {
  const struct {
    const char* what;
    std::optional<std::string> content;  // nullopt: no file
    std::string version;
  } cases[] = {
      {"line feed", "1.4.2\n", "1.4.2"},
      {"unicode white space", "\u00a0\t 2.0.0-rc1\u2003\r\n", "2.0.0-rc1"},
      {"inner space kept", "1.0 beta\n", "1.0 beta"},
      {"empty", "", ""},
      {"missing", std::nullopt, "unknown"},
      {"not UTF-8", "1.0\xff\n", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row without a file must not see the one left by the row before it. Removing a file that
    // is not there is no error, so the first row passes here too.
    std::filesystem::remove(exe_dir / "VERSION.txt");
    if (c.content) {
      test::write_file(exe_dir / "VERSION.txt", *c.content);
    }
    // An empty file gives an empty version, not "unknown", which stands for a file that is missing
    // or not UTF-8.
    EXPECT_EQ(launcher_version_in(exe_dir), c.version);
  }
  EXPECT_EQ(launcher_version_in(std::nullopt), "unknown");
  // The last row left a regular file here, and no directory can be made at that path until it is
  // gone.
  std::filesystem::remove(exe_dir / "VERSION.txt");
  std::filesystem::create_directories(exe_dir / "VERSION.txt");
  EXPECT_EQ(launcher_version_in(exe_dir), "unknown");
}

}  // namespace
}  // namespace pondrel
