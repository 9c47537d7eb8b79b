/*
 * Finds the running program through /proc and picks the folder for private temporary files,
 * preferring the session's XDG_RUNTIME_DIR over the general temporary folder.
 */
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/paths.h"
#include "platform/paths_os.h"

namespace pondrel::platform {

std::optional<std::filesystem::path> executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      return std::nullopt;
    }
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // may hold only part of the path: 4096 bytes returned means another try with 8192.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Linux has no per-user temporary folder of its own.
std::optional<std::filesystem::path> per_user_temp_dir() {
  return std::nullopt;
}

}  // namespace pondrel::platform

namespace pondrel::platform {

std::filesystem::path private_temp_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    return std::filesystem::path(runtime);
  }
  return temp_dir();
}

}  // namespace pondrel::platform
