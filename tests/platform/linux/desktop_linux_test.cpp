// Show in Files without a file manager on the bus: only the desktop's handler of folders runs,
// and only on the folder that was checked.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/desktop_os.h"
#include "platform/unique_fd.h"
#include "support/stub_programs.h"
#include "support/temp_dir.h"

namespace pondrel::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// GIO reads these once per process; ctest runs each test in its own.
class ShowInFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_program(dir / "folder-handler",
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                            test::shell_quote((dir / "handled.tmp").string()) + "\nmv " +
                            test::shell_quote((dir / "handled.tmp").string()) + " " +
                            test::shell_quote((dir / "handled").string()) + "\n");
    test::write_file(dir / "data/applications/stub-folders.desktop",
                     "[Desktop Entry]\nType=Application\nName=Stub Folders\nExec=" +
                         (dir / "folder-handler").string() + " %f\n");
    // A program that would run were the path handed to whatever its contents call for.
    test::write_file(dir / "config/mimeapps.list",
                     "[Default Applications]\ninode/directory=stub-folders.desktop\n");
  }

  // Opens `folder` as the launch commands do, then puts `swap` in its place.
  static UniqueFd open_then(const fs::path& folder, const std::function<void()>& swap) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    swap();
    return fd;
  }

  test::TempDir dir;
  test::EnvGuard bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()};
  test::EnvGuard data{"XDG_DATA_HOME", (dir / "data").string()};
  test::EnvGuard data_dirs{"XDG_DATA_DIRS", (dir / "data").string()};
  test::EnvGuard config{"XDG_CONFIG_HOME", (dir / "config").string()};
  test::EnvGuard config_dirs{"XDG_CONFIG_DIRS", (dir / "config").string()};
};

TEST_F(ShowInFilesTest, OnlyTheCheckedFolderGoesToTheFolderHandler) {
  const fs::path marker = dir / "program-ran";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> swap;
  } swaps[] = {
      {"an executable",
       [&](const fs::path& folder) {
         fs::rename(folder, folder.string() + ".old");
         test::write_program(folder,
                             "#!/bin/sh\ntouch " + test::shell_quote(marker.string()) + "\n");
       }},
      {"a link to the same folder",
       [](const fs::path& folder) {
         fs::rename(folder, folder.string() + ".old");
         fs::create_directory_symlink(folder.string() + ".old", folder);
       }},
      {"nothing", [](const fs::path& folder) { fs::remove(folder); }},
  };
  for (const auto& s : swaps) {
    SCOPED_TRACE(s.name);
    const fs::path folder = dir / s.name;
    fs::create_directories(folder);
    const UniqueFd fd = open_then(folder, [&] { s.swap(folder); });
    const auto shown = show_in_file_manager(folder / "dev.conf", fd.get());
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), folder.string() + " is no longer the launch folder; not opened");
  }
  // The folder as checked is opened, and only with the handler of folders.
  const fs::path folder = dir / "launches";
  fs::create_directories(folder);
  const UniqueFd fd = open_then(folder, [] {});
  ASSERT_TRUE(show_in_file_manager(folder / "dev.conf", fd.get()));
  EXPECT_EQ(test::wait_for_file(dir / "handled"), folder.string() + "\n");
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace pondrel::platform
