#pragma once

#include <filesystem>
#include <optional>

namespace pondrel {

// The folder holding `path`; none for an empty path or a bare root. A single relative name has
// the empty path as its folder, which stands for the current one.
inline std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  if (!path.has_relative_path()) {
    return std::nullopt;
  }
  return path.parent_path();
}

}  // namespace pondrel
