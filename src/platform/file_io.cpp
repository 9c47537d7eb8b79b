#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "platform/utf8.h"

namespace pondrel::platform {

namespace {

// Follows symbolic links at `path` to the file they finally name (which may not exist yet).
std::expected<std::filesystem::path, std::string> final_target(std::filesystem::path path) {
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
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(os_error_text(ELOOP));
}

std::string temp_name_for(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string name(".");
  name += target.filename().string();
  name += ".tmp-";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter++);
  name += '-';
  name += std::to_string(rng() % 1000000007ULL);
  return name;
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
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    return std::unexpected(last_os_error_text());
  }
  std::string content;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    content.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_os_error_text());
    }
    if (n == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto content = read_file(path);
  if (content && !is_valid_utf8(*content)) {
    return std::unexpected("stream did not contain valid UTF-8");
  }
  return content;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content,
                                                       AtomicWriteOptions options) {
  const auto target = final_target(path);
  if (!target) {
    return std::unexpected(target.error());
  }
  std::optional<mode_t> mode = options.mode;
  struct stat old {};
  if (::stat(target->c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) {
      return std::unexpected(os_error_text(EISDIR));
    }
    // Replacing by rename would overwrite a file its owner made read-only.
    if (::access(target->c_str(), W_OK) != 0) {
      return std::unexpected(last_os_error_text());
    }
    if (!mode) {
      mode = old.st_mode & 07777;
    }
  }

  const std::filesystem::path dir = target->parent_path();
  std::filesystem::path temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = dir / temp_name_for(*target);
    // 0666 lets the umask decide the mode of a new file, as a plain create would.
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd && errno != EEXIST) {
      return std::unexpected(last_os_error_text());
    }
  }
  if (!fd) {
    return std::unexpected(os_error_text(EEXIST));
  }
  const auto fail = [&](std::string message) -> std::expected<void, std::string> {
    fd.reset();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(message));
  };
  if (mode && ::fchmod(fd.get(), *mode) != 0) {
    return fail(last_os_error_text());
  }
  if (auto written = write_all(fd.get(), content); !written) {
    return fail(written.error());
  }
  if (::fsync(fd.get()) != 0) {
    return fail(last_os_error_text());
  }
  if (::close(fd.release()) != 0) {
    return fail(last_os_error_text());
  }
  if (::rename(temp.c_str(), target->c_str()) != 0) {
    return fail(last_os_error_text());
  }
  // Make the rename itself durable; failing here loses nothing already written.
  if (UniqueFd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir_fd) {
    ::fsync(dir_fd.get());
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
