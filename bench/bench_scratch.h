#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace pondrel::bench {

// A scratch folder removed at exit. HOME points into it: saves record approvals under HOME, which
// must not be the user's.
struct Scratch {
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pondrel-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      root = pattern;
      ::setenv("HOME", pattern.c_str(), 1);
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

inline const Scratch& scratch() {
  static const Scratch s;
  return s;
}

}  // namespace pondrel::bench
