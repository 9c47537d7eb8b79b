/*
 * Asks the system for the program's own path and for the user's temporary folder, in both cases
 * first for the length and then for the text.
 */
#include <mach-o/dyld.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/paths.h"
#include "platform/paths_os.h"

namespace pondrel::platform {

std::optional<std::filesystem::path> executable_path() {
  std::uint32_t size = 0;
  // With no room given, the call fails on purpose and leaves the needed length in size.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1);
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    return std::nullopt;
  }
  return std::filesystem::path(buffer.data());
}

std::optional<std::filesystem::path> per_user_temp_dir() {
  // The length includes the terminating NUL; zero means that there is no value.
  const std::size_t size = confstr(_CS_DARWIN_USER_TEMP_DIR, nullptr, 0);
  if (size == 0) {
    return std::nullopt;
  }
  std::vector<char> buffer(size);
  confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), buffer.size());
  return std::filesystem::path(buffer.data());
}

}  // namespace pondrel::platform

namespace pondrel::platform {

std::filesystem::path private_temp_dir() {
  return temp_dir();
}

}  // namespace pondrel::platform
