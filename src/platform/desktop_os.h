#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace pondrel::platform {

// Hands files to the desktop's own programs; CMake picks the file for the system.

// Opens the file with the desktop's default application for plain text.
std::expected<void, std::string> open_in_text_editor(const std::filesystem::path& file);

// Shows the file selected in the file manager; where none answers, opens its folder.
std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file);

}  // namespace pondrel::platform
