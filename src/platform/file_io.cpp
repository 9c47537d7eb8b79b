/*
 * Reads and replaces whole files by path, reporting failures as plain texts. The work on open
 * folders is done by the functions of platform/fs.h, whose error texts are passed on. A write
 * first resolves links to the real file, then opens its folder and replaces the name there.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"

namespace pondrel::platform {

namespace {

// Follows symbolic links at `path` to the file they finally name (which may not exist yet).
std::expected<std::filesystem::path, std::string> final_target(std::filesystem::path path) {
  // A bounded count stops links that point at each other: 39 links in a row are followed, 40 give
  // ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return path;
    }
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) {
      return std::unexpected(os_error_text(ec.value()));
    }
    // A relative target counts from the link's own folder: /a/b pointing to c/d leads to /a/c/d.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(os_error_text(ELOOP));
}

}  // namespace

std::expected<void, std::string> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_os_error_text());
    }
    // Drops what was written, so the next round continues at the first unwritten byte.
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  auto content = read_regular_file(path, kMaxReadBytes);
  if (!content) {
    return std::unexpected(content.error().text);
  }
  return std::move(*content);
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto content = read_file(path);
  // A failed read skips the check and keeps its own error.
  if (content && !is_valid_utf8(*content)) {
    return std::unexpected("stream did not contain valid UTF-8");
  }
  return content;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content,
                                                       AtomicWriteOptions options) {
  // The system calls stop at a NUL, so a path holding one would name another file.
  if (!is_nul_free(path.native())) {
    return std::unexpected("path contains a NUL character");
  }
  const auto target = final_target(path);
  if (!target) {
    return std::unexpected(target.error());
  }
  const std::filesystem::path dir = target->parent_path();
  // A bare file name has an empty parent, which means the current folder.
  auto dir_fd = open_dir(dir.empty() ? std::filesystem::path(".") : dir);
  if (!dir_fd) {
    return std::unexpected(dir_fd.error().text);
  }
  auto replaced = replace_file(dir_fd->get(), target->filename().string(), content, options.mode);
  if (!replaced) {
    // Given a fuller text here, because only this function knows the resolved path.
    if (replaced.error().code == not_regular_file) {
      return std::unexpected(target->string() + " is not a regular file; it is left as it is");
    }
    return std::unexpected(replaced.error().text);
  }
  return {};
}

std::expected<void, std::string> create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) {
    return std::unexpected(os_error_text(ec.value()));
  }
  return {};
}

}  // namespace pondrel::platform
