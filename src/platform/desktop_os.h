#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace pondrel::platform {

// Hands files to the desktop's own programs; CMake picks the file for the system.

// Opens the file with the desktop's default application for plain text.
std::expected<void, std::string> open_in_text_editor(const std::filesystem::path& file);

// Shows the file selected in the file manager. Where none answers, opens its folder with the
// desktop's application for folders (never one chosen by what the path holds), and only while
// the folder's path still leads, without a link at its end, to `folder_fd`'s folder: a folder
// swapped for a program is refused, not handed over.
std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file,
                                                      int folder_fd);

}  // namespace pondrel::platform
