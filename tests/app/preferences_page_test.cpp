#include "app/preferences_page.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pondrel {
namespace {

// The stored launcher is gone: the rest of the preferences can still be changed, while a new
// launcher is judged as always.
TEST(SetPreferences, AStoredLauncherGoneSinceBlocksNothingElse) {
  const test::TempDir home;
  const test::EnvGuard home_env("HOME", home.path().string());
  const test::EnvGuard config_env("XDG_CONFIG_HOME", std::nullopt);
  const std::string gone = (home / "pondrel.sh").string();
  test::write_file(gone, "");
  ASSERT_TRUE(set_preferences(Preferences{gone, "", "", ""}));
  std::filesystem::remove(gone);

  const auto changed = set_preferences(Preferences{gone, "", "", "podman"});
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->preferences.engine, "podman");
  const std::string other = (home / "elsewhere.sh").string();
  EXPECT_EQ(set_preferences(Preferences{other, "", "", "podman"}).error(),
            "Not a launcher script: " + other);
}

}  // namespace
}  // namespace pondrel
