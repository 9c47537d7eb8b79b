#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace pondrel::test {

// The permission bits of a file, following links; a file that cannot be read fails the test.
inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the process's umask for the life of the guard.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;
  ~UmaskGuard() { ::umask(old_); }

 private:
  mode_t old_;
};

// Makes `folder` (inside `root`) read-only, with `file` in it still writable, and tells whether
// `attempt` succeeds there. Root creates files anywhere, so as root it runs as an ordinary user
// in a child process, the folders from `root` down opened to it.
inline bool attempt_in_read_only_folder(const std::filesystem::path& root,
                                        const std::filesystem::path& folder,
                                        const std::filesystem::path& file,
                                        const std::function<bool()>& attempt) {
  namespace fs = std::filesystem;
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms(0555));
    return attempt();
  }
  constexpr uid_t nobody = 65534;
  for (fs::path at = root; at != folder; at /= folder.lexically_relative(at).begin()->string()) {
    fs::permissions(at, fs::perms(0755));
  }
  EXPECT_EQ(::chown(file.c_str(), nobody, nobody), 0);
  fs::permissions(folder, fs::perms(0555));
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      std::_Exit(3);
    }
    std::_Exit(attempt() ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pondrel::test
