#pragma once

#include <filesystem>
#include <optional>

namespace pondrel::platform {

// Pieces whose source differs by operating system; CMake picks the file.
std::optional<std::filesystem::path> per_user_temp_dir();

}  // namespace pondrel::platform
