// What only Linux can show: a seccomp filter that forbids changing a file's mode.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstddef>
#include <iterator>

#include "platform/fs.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel::platform {
namespace {

using test::mode_of;

namespace fs = std::filesystem;

// Makes every later fchmod of this process fail, so that a file can only get the mode it was
// created with.
bool forbid_fchmod() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A hidden value must never sit in a file that others may open, not even between creating the
// temporary file and setting its mode: the file is created with its final mode.
TEST(ReplaceFile, TheTemporaryFileHasItsFinalModeFromTheStart) {
  const test::TempDir dir;
  const test::UmaskGuard mask(022);
  test::write_file(dir / "old.conf", "old");
  fs::permissions(dir / "old.conf", fs::perms(0640));
  EXPECT_EXIT(
      {
        if (!forbid_fchmod()) {
          std::_Exit(3);
        }
        auto root = open_dir(dir.path());
        const bool saved = root && replace_file(root->get(), "new.conf", "secret", 0600) &&
                           replace_file(root->get(), "old.conf", "plain");
        std::_Exit(saved ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(mode_of(dir / "new.conf"), 0600u);
  EXPECT_EQ(test::read_file(dir / "new.conf"), "secret");
  EXPECT_EQ(mode_of(dir / "old.conf"), 0640u);
}

}  // namespace
}  // namespace pondrel::platform
