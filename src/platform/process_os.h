#pragma once

#include <spawn.h>

#include <expected>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace pondrel::platform {

// Pieces of process creation whose source differs by operating system; CMake picks the file.

// A pipe whose both ends are closed on exec: {read end, write end}.
std::expected<std::pair<UniqueFd, UniqueFd>, std::string> open_pipe();

// Adds what the system needs so that only the descriptors 0, 1 and 2 reach the child, and sets
// its start folder when `working_dir` is not null. Returns 0 or an errno value.
int prepare_spawn(posix_spawn_file_actions_t& actions, short& flags, const char* working_dir,
                  bool inherit_standard_fds);

}  // namespace pondrel::platform
