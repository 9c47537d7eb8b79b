#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pondrel::platform {

// Writes all of `content` to `fd`, retrying short writes and interruptions.
std::expected<void, std::string> write_all(int fd, std::string_view content);

// What read_file takes at most: it reads small files of settings, never data.
inline constexpr std::size_t kMaxReadBytes = std::size_t{16} * 1024 * 1024;

// Reads a whole regular file of at most kMaxReadBytes, links followed; a FIFO or device is
// refused without waiting on it. Errors are OS error texts.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Reads a whole file that must be UTF-8 text.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

struct AtomicWriteOptions {
  // Mode of the new file. Unset: keep the mode of the file being replaced, or 0666 less the
  // umask for a new one.
  std::optional<mode_t> mode;
};

// Replaces the file's content all at once: a temporary file in the same folder is written,
// flushed and renamed over the old one, so a crash leaves either the old or the new content.
// A symbolic link at `path` is kept and the file it points to is replaced; anything but a
// regular file there (a device, a FIFO, a folder) is refused, never replaced. See replace_file.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content,
                                                       AtomicWriteOptions options = {});

// Creates the folder with any missing parents (0777 less the umask).
std::expected<void, std::string> create_directories(const std::filesystem::path& path);

}  // namespace pondrel::platform
