/*
 * Lets a test put scripts in place of real programs and then see how they were called. A script
 * with the recording body writes its arguments to a file, wait_for_file polls until that file
 * appears, and split_recording turns its text back into words. The recording appears under its
 * final name only when complete, so existence alone is enough to wait for.
 */
#include "support/stub_programs.h"

#include <sys/stat.h>

#include <stdexcept>
#include <thread>

#include "platform/process.h"

namespace pondrel::test {

StubBin::StubBin(std::initializer_list<const char*> system_tools) {
  for (const char* tool : system_tools) {
    const auto found = platform::find_program(tool);
    if (!found) {
      throw std::runtime_error(std::string("missing system tool ") + tool);
    }
    std::filesystem::create_symlink(*found, dir_ / tool);
  }
}

std::filesystem::path StubBin::add(const std::string& name, const std::string& body) const {
  auto path = dir_ / name;
  write_program(path, "#!/bin/sh\n" + body);
  return path;
}

void write_program(const std::filesystem::path& path, const std::string& text) {
  write_file(path, text);
  // The default option replaces the mode, so the file ends up 0750 whatever the umask left.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

std::string recording_launcher_body(const std::filesystem::path& record) {
  // Written to a side file first and moved, so a reader never sees half a recording.
  const std::string target = record.string();
  return "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + target + ".part'\nmv '" + target +
         ".part' '" + target + "'\n";
}

std::vector<std::string> split_recording(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // A word ends at its NUL: "a\0\0" gives "a" and an empty word, while bytes after the last NUL
  // are dropped.
  for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    // The deadline is tested after the file, so even a zero limit looks once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return read_file(path);
}

}  // namespace pondrel::test
