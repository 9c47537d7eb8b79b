#pragma once

#include <unistd.h>

#include "platform/handle.h"

namespace pondrel::platform {

inline void close_fd(int fd) {
  ::close(fd);
}

// Owns one file descriptor.
using UniqueFd = Handle<int, close_fd, -1>;

}  // namespace pondrel::platform
