#include "launcher/preferences.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::TempDir;

// A settings folder and a home folder of their own.
class StoredPreferences : public ::testing::Test {
 protected:
  TempDir root;
  PreferencePlaces places{root / "config", root / "home"};
  std::filesystem::path file = root / "config" / "pondrel" / "preferences.json";
  std::filesystem::path legacy = root / "home" / ".pondrel" / "launcher-script";
};

TEST_F(StoredPreferences, NoFileMeansTheDefaultsAndWritesNothing) {
  const auto read = read_preferences(places);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, Preferences{});
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(StoredPreferences, WrittenPreferencesReadBackWhole) {
  const Preferences chosen{"/opt/pondrel/pondrel.sh", "custom", "foot -T 'a b'", "podman"};
  ASSERT_TRUE(write_preferences(places, chosen));
  EXPECT_EQ(read_preferences(places), chosen);
  EXPECT_EQ(test::read_file(file),
            "{\n  \"launcher\": \"/opt/pondrel/pondrel.sh\",\n  \"terminal\": \"custom\",\n"
            "  \"terminalCommand\": \"foot -T 'a b'\",\n  \"engine\": \"podman\"\n}\n");
}

TEST_F(StoredPreferences, AFileThatCannotBeReadIsAnErrorNamingIt) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"not JSON", "{\"launcher\": "},
      {"a member of the wrong type", R"({"engine": 3})"},
      {"a duplicate key", R"({"engine": "docker", "engine": "podman"})"},
      {"not UTF-8", "{\"launcher\": \"\xff\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(file, c.text);
    const auto read = read_preferences(places);
    ASSERT_FALSE(read);
    EXPECT_TRUE(
        read.error().starts_with("Preferences in " + file.string() + " could not be read: "))
        << read.error();
    // Left for the user to mend: nothing is written over it.
    EXPECT_EQ(test::read_file(file), c.text);
  }
}

TEST_F(StoredPreferences, MembersLeftOutAreTheDefaults) {
  test::write_file(file, R"({"terminal": "xterm"})");
  EXPECT_EQ(read_preferences(places), (Preferences{"", "xterm", "", ""}));
}

// Before Preferences the chosen launcher lived in ~/.pondrel/launcher-script: it is read once,
// moved into the preferences and the old file removed.
TEST_F(StoredPreferences, TheOldLauncherFileMovesIntoThePreferences) {
  const struct {
    const char* what;
    std::optional<Preferences> stored;  // the preferences file before, if any
    Preferences moved;
  } cases[] = {
      {"no preferences yet", std::nullopt, {"/old/pondrel.sh", "", "", ""}},
      {"preferences without a launcher keep the rest",
       Preferences{"", "kitty", "", "podman"},
       {"/old/pondrel.sh", "kitty", "", "podman"}},
      {"a launcher in the preferences wins",
       Preferences{"/new/pondrel.sh", "", "", ""},
       {"/new/pondrel.sh", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    if (c.stored) {
      ASSERT_TRUE(write_preferences(places, *c.stored));
    }
    test::write_file(legacy, "/old/pondrel.sh\n");
    EXPECT_EQ(read_preferences(places), c.moved);
    EXPECT_FALSE(std::filesystem::exists(legacy));
    // Read once: the file now says it all.
    EXPECT_EQ(read_preferences(places), c.moved);
    EXPECT_EQ(read_preferences({places.config, std::nullopt}), c.moved);
  }
}

// Where the preferences cannot be written, the old file is kept and still counts.
TEST_F(StoredPreferences, TheOldFileStaysUntilThePreferencesAreWritten) {
  test::write_file(legacy, "/old/pondrel.sh\n");
  const Preferences old{"/old/pondrel.sh", "", "", ""};
  EXPECT_EQ(read_preferences({std::nullopt, places.home}), old);
  EXPECT_TRUE(std::filesystem::exists(legacy));
  // The settings folder's place is taken by a file: nothing can be made there.
  test::write_file(root / "config", "");
  EXPECT_EQ(read_preferences(places), old);
  EXPECT_EQ(test::read_file(legacy), "/old/pondrel.sh\n");
  EXPECT_FALSE(write_preferences(places, old));
}

}  // namespace
}  // namespace pondrel
