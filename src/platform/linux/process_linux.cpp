/*
 * Supplies the Linux side of starting child processes: pipes whose ends do not leak into other
 * programs, and the file actions run in the child before the new program.
 */
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/process_os.h"

namespace pondrel::platform {

std::expected<std::pair<UniqueFd, UniqueFd>, std::string> open_pipe() {
  int fds[2] = {-1, -1};
  // The flag is set as the pipe is made, leaving no moment in which another thread's spawn could
  // inherit the ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return std::unexpected(last_os_error_text());
  }
  return std::pair<UniqueFd, UniqueFd>(UniqueFd(fds[0]), UniqueFd(fds[1]));
}

int prepare_spawn(posix_spawn_file_actions_t& actions, short& /*flags*/, const char* working_dir,
                  bool /*inherit_standard_fds*/) {
  // Libraries in the window process may hold descriptors without close-on-exec.
  if (const int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3); rc != 0) {
    return rc;
  }
  // Null keeps the parent's working directory.
  if (working_dir != nullptr) {
    return posix_spawn_file_actions_addchdir_np(&actions, working_dir);
  }
  return 0;
}

}  // namespace pondrel::platform
