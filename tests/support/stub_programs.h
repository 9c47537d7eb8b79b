#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pondrel::test {

// A folder of stand-in programs to put on PATH instead of the machine's own.
class StubBin {
 public:
  // `system_tools` are linked in from the machine (rm, sleep, ...), so that PATH can hold this
  // folder alone.
  explicit StubBin(std::initializer_list<const char*> system_tools = {});

  // Writes an executable script `name` with `body` after a "#!/bin/sh" line.
  std::filesystem::path add(const std::string& name, const std::string& body) const;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_ / rel; }

 private:
  TempDir dir_;
};

// Writes an executable file.
void write_program(const std::filesystem::path& path, const std::string& text);

// A launcher stand-in body: writes each argument followed by a NUL byte to `record` (needs `mv`
// on PATH).
std::string recording_launcher_body(const std::filesystem::path& record);

// The NUL-terminated words of a recording.
std::vector<std::string> split_recording(const std::string& text);

// Waits until the file exists (up to `limit`); its content, or "" when it never appeared.
std::string wait_for_file(const std::filesystem::path& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace pondrel::test
