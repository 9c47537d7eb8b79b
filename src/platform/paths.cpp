/*
 * Works out the user's standard folders from environment variables, with the password database or
 * fixed locations as fallbacks, and answers questions about paths on disk. The XDG variables count
 * only when absolute, while HOME and TMPDIR need only be non-empty. Lookups that find nothing give
 * none or false instead of an error, but the temporary folder always has an answer, ending at
 * /tmp.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"
#include "platform/paths_os.h"

namespace pondrel::platform {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fixed size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  // A user without an entry is no error: the call returns 0 and leaves result null, so both are
  // checked. The text lives in buffer and must be copied into the path before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr && *result->pw_dir != '\0') {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> state_dir() {
  // A relative value is to be ignored, as the XDG base directory rules say.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::filesystem::path(state);
  }
  if (auto home = home_dir()) {
    return *home / ".local" / "state";
  }
  return std::nullopt;
}

// Has no fallback: without a usable variable the caller has to choose another place.
std::optional<std::filesystem::path> runtime_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    return std::filesystem::path(runtime);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    return std::filesystem::path(config);
  }
  if (auto home = home_dir()) {
    return *home / ".config";
  }
  return std::nullopt;
}

std::filesystem::path temp_dir() {
  // An empty TMPDIR would make every path in it relative.
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    return std::filesystem::path(tmp);
  }
  if (auto per_user = per_user_temp_dir()) {
    return *per_user;
  }
  return "/tmp";
}

std::optional<std::filesystem::path> current_dir() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      return std::filesystem::path(buffer.data());
    }
    // ERANGE means that the buffer was too small, and the next try has twice the room, 8192 after
    // 4096. Another failure, such as a deleted working directory, would not pass with more room.
    if (errno != ERANGE) {
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  if (path.empty() || !is_nul_free(path.native())) {
    return std::nullopt;
  }
  // Given a null buffer, realpath allocates the result with malloc, so it has to be released with
  // free. It fails when a part of the path does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path out(resolved);
  std::free(resolved);
  return out;
}

bool is_directory(const std::filesystem::path& path) {
  struct stat st {};
  // The system would cut the path at a NUL and answer for another one.
  return !path.empty() && is_nul_free(path.native()) && ::stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// stat follows links, so a link whose target is gone counts as missing.
bool exists(const std::filesystem::path& path) {
  struct stat st {};
  return !path.empty() && is_nul_free(path.native()) && ::stat(path.c_str(), &st) == 0;
}

// Both paths must exist, as links are resolved before comparing. The comparison goes by whole
// components: /srv/data/x lies within /srv/data, but /srv/database does not. A folder lies within
// itself.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  const auto in = real_path(inner);
  const auto out = real_path(outer);
  if (!in || !out) {
    return false;
  }
  return std::mismatch(out->begin(), out->end(), in->begin(), in->end()).first == out->end();
}

}  // namespace pondrel::platform
