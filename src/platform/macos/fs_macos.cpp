#include <stdio.h>

#include <cerrno>

#include "platform/fs.h"

namespace pondrel::platform::os {

// The caller's walk with O_NOFOLLOW on every name does the work here.
std::expected<UniqueFd, OsError> open_beneath_native(int, std::string_view, int, mode_t) {
  return std::unexpected(OsError{ENOSYS, ""});
}

int rename_exclusive(int from_dir_fd, const char* from, int to_dir_fd, const char* to) {
  return ::renameatx_np(from_dir_fd, from, to_dir_fd, to, RENAME_EXCL) == 0 ? 0 : errno;
}

}  // namespace pondrel::platform::os
