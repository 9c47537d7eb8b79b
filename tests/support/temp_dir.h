#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace pondrel::test {

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets) an environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value);
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Runs a program and returns its exit status and standard output (standard error appended
// after a marker when asked).
struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
};
RunOutput run_program(const std::string& command_line);

// `text` as one word of a shell command line.
std::string shell_quote(const std::string& text);

}  // namespace pondrel::test
