#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/os_error.h"

namespace pondrel::platform {

// The desktop's trash; CMake picks the file for the system.

// An error of trash_file that is not the system's own: this file system has no trash.
inline constexpr int trash_unavailable = -4;

// Where a trashed file went: the file itself and the record of where it came from.
struct TrashedFile {
  std::filesystem::path item;
  std::filesystem::path info;
};

// Moves the file to the trash of its file system.
std::expected<TrashedFile, OsError> trash_file(const std::filesystem::path& file);

// Moves a trashed file back as `name` in the folder, never over anything already there (EEXIST),
// and drops its trash record.
std::expected<void, OsError> restore_trashed(const TrashedFile& trashed, int dir_fd,
                                             std::string_view name);

}  // namespace pondrel::platform
