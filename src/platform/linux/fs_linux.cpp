/*
 * Opens paths below a directory descriptor with the kernel itself refusing to leave that directory
 * or follow a symbolic link, and renames without replacing a target. When the kernel cannot do the
 * open, ENOSYS is the signal for the caller to use its own walk.
 */
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fs.h"

namespace pondrel::platform::os {

std::expected<UniqueFd, OsError> open_beneath_native(int dir_fd, std::string_view relative,
                                                     int flags, mode_t mode) {
  // The view need not end in a NUL, which the system call requires.
  const std::string path(relative);
  open_how how{};
  how.flags =
      static_cast<decltype(how.flags)>(static_cast<unsigned>(flags | O_NOFOLLOW | O_CLOEXEC));
  // openat2 rejects a mode given without a creating flag, where open would ignore it.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dir_fd, path.c_str(), &how, sizeof how);
  if (fd >= 0) {
    return UniqueFd(static_cast<int>(fd));
  }
  // Older kernels, and sandboxes that filter the call: the caller walks the path instead.
  if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
    return std::unexpected(OsError{ENOSYS, ""});
  }
  return std::unexpected(last_os_error());
}

int rename_exclusive(int from_dir_fd, const char* from, int to_dir_fd, const char* to) {
  return ::renameat2(from_dir_fd, from, to_dir_fd, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace pondrel::platform::os
