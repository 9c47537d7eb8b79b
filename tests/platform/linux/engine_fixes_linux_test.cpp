/*
 * Feeds os-release texts to engine_fix_texts_for and compares the commands it suggests for
 * installing and starting container engines. The texts are written inline, so the result does not
 * depend on the system running the test.
 */
#include "platform/linux/engine_fixes_linux.h"

#include <gtest/gtest.h>

namespace pondrel::platform {
namespace {

TEST(EngineFixesLinux, BothEnginesFromTheDistributionsOwnPackages) {
  const struct {
    const char* what;
    const char* os_release;
    const char* docker;
    const char* podman;
  } cases[] = {
      {"Debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "sudo apt install docker.io", "sudo apt install podman"},
      {"a derivative by ID_LIKE", "ID=linuxmint\nID_LIKE=\"ubuntu debian\"\n",
       "sudo apt install docker.io", "sudo apt install podman"},
      {"Fedora, quoted", "ID='fedora'\nVERSION_ID=40\n", "sudo dnf install moby-engine",
       "sudo dnf install podman"},
      {"openSUSE", "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n",
       "sudo zypper install docker", "sudo zypper install podman"},
      // A key that only begins like ID is not ID.
      {"unknown", "IDENTITY=debian\nID=plan9\n", "", ""},
      {"no file", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fixes = engine_fix_texts_for(c.os_release);
    // Docker's package name differs between distributions, podman's does not. An empty text means
    // that no install command is offered.
    EXPECT_EQ(fixes.install_docker, c.docker);
    EXPECT_EQ(fixes.install_podman, c.podman);
    // Expected for each row, even an unknown system or an empty text.
    EXPECT_EQ(fixes.start_docker, "sudo systemctl start docker");
  }
}

}  // namespace
}  // namespace pondrel::platform
