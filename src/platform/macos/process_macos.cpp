#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/process_os.h"

namespace pondrel::platform {

std::expected<std::pair<UniqueFd, UniqueFd>, std::string> open_pipe() {
  int fds[2] = {-1, -1};
  if (::pipe(fds) != 0) {
    return std::unexpected(last_os_error_text());
  }
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // Another thread may spawn before these land; POSIX_SPAWN_CLOEXEC_DEFAULT covers our own
  // spawns either way.
  if (::fcntl(read_end.get(), F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(write_end.get(), F_SETFD, FD_CLOEXEC) != 0) {
    return std::unexpected(last_os_error_text());
  }
  return std::pair<UniqueFd, UniqueFd>(std::move(read_end), std::move(write_end));
}

int prepare_spawn(posix_spawn_file_actions_t& actions, short& flags, const char* working_dir,
                  bool inherit_standard_fds) {
  // Only descriptors named by the file actions reach the child.
  flags = static_cast<short>(flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
  if (inherit_standard_fds) {
    for (int fd = 0; fd <= 2; ++fd) {
      if (const int rc = posix_spawn_file_actions_addinherit_np(&actions, fd); rc != 0) {
        return rc;
      }
    }
  }
  if (working_dir != nullptr) {
    return posix_spawn_file_actions_addchdir_np(&actions, working_dir);
  }
  return 0;
}

}  // namespace pondrel::platform
