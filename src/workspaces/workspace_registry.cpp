#include "workspaces/workspace_registry.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "workspaces/workspace_folder.h"

namespace pondrel {

namespace {

// Thousands of workspaces take well under a megabyte.
constexpr std::size_t kMaxWorkspacesFileBytes = std::size_t{16} * 1024 * 1024;

// A stamp stands for the text read only once the file's last change is this much older than the
// read: a rewrite at the same size within one tick of the file system's clock keeps the stamp.
constexpr std::int64_t kSettledNanos = 2'000'000'000;

std::int64_t now_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::expected<std::string, std::string> read_registry_text(const std::filesystem::path& path) {
  auto text = platform::read_text_file(path, kMaxWorkspacesFileBytes);
  if (!text) {
    switch (text.error().code) {
      case platform::not_regular_file:
        return std::unexpected(path.string() + " is not a regular file");
      case platform::file_too_large:
        return std::unexpected(path.string() + " is larger than 16 MiB");
      default:
        return std::unexpected(text.error().text);
    }
  }
  return std::move(*text);
}

// The file's text decoded, its list cut to the newest kMaxRemembered.
std::expected<WorkspacesFile, std::string> decode_registry(const std::filesystem::path& path,
                                                           std::string_view text) {
  if (text.size() > kMaxWorkspacesFileBytes) {
    return std::unexpected(path.string() + " is larger than 16 MiB");
  }
  auto file = decode_json_text<WorkspacesFile>(text);
  if (file && file->workspaces.size() > kMaxRemembered) {
    file->workspaces.resize(kMaxRemembered);
  }
  return file;
}

// The file as last read. Other programs (another copy of the app, an editor) may change it at
// any time, so each use asks for its stamp: an unchanged file costs that one call, any other is
// read and decoded again.
struct ReadRegistry {
  std::filesystem::path path;
  platform::FileStamp stamp;
  std::int64_t read_at = 0;
  std::expected<WorkspacesFile, std::string> decoded;
};

std::mutex registry_mutex;
std::optional<ReadRegistry> last_read;

std::expected<WorkspacesFile, std::string> stored_registry() {
  const std::filesystem::path path = workspaces_file_path();
  const std::int64_t asked = now_nanos();
  const auto stamp = platform::file_stamp(path);
  if (!stamp) {
    return WorkspacesFile{};
  }
  const std::lock_guard lock(registry_mutex);
  if (last_read && last_read->path == path && last_read->stamp == *stamp &&
      last_read->read_at - stamp->changed_ns > kSettledNanos) {
    return last_read->decoded;
  }
  auto text = read_registry_text(path);
  if (!text) {
    last_read.reset();
    return std::unexpected(text.error());
  }
  last_read = ReadRegistry{path, *stamp, asked, decode_registry(path, *text)};
  return last_read->decoded;
}

}  // namespace

std::filesystem::path workspaces_file_path() {
  const std::filesystem::path home = platform::home_dir().value_or(".");
  return home / ".pondrel" / "workspaces.json";
}

std::string render_workspaces_file(const WorkspacesFile& data) {
  return Json(data).dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<WorkspacesFile, std::string> load_workspaces() {
  auto file = stored_registry();
  if (!file) {
    return file;
  }
  // Gone folders, and ones that may not be workspaces, are not offered.
  const WorkspaceRule rule;
  std::erase_if(file->workspaces,
                [&rule](const WorkspaceEntry& entry) { return !rule.admits(entry.path); });
  return file;
}

std::vector<std::string> remembered_workspaces() {
  std::vector<std::string> paths;
  if (const auto file = stored_registry()) {
    paths.reserve(file->workspaces.size());
    for (const WorkspaceEntry& entry : file->workspaces) {
      paths.push_back(entry.path);
    }
  }
  return paths;
}

std::expected<void, std::string> save_workspaces(const WorkspacesFile& data) {
  const std::filesystem::path path = workspaces_file_path();
  WorkspacesFile kept = data;
  if (kept.workspaces.size() > kMaxRemembered) {
    kept.workspaces.resize(kMaxRemembered);
  }
  // What loading would refuse is refused before anything is made or written: the file would
  // otherwise lose every workspace at the next start.
  const std::string text = render_workspaces_file(kept);
  if (auto readable = decode_registry(path, text); !readable) {
    return std::unexpected("The remembered workspaces were not saved: " + readable.error());
  }
  if (auto made = platform::create_directories(path.parent_path()); !made) {
    return std::unexpected(made.error().text);
  }
  // Written through a temporary file: an interrupted save must not lose the whole list.
  if (auto written = platform::write_file_atomically(path, text); !written) {
    return std::unexpected(written.error().text);
  }
  return {};
}

std::expected<bool, std::string> validate_workspace_path(const std::string& path) {
  if (auto allowed = check_workspace_folder(path); !allowed) {
    return std::unexpected(allowed.error());
  }
  return platform::is_directory(path);
}

std::expected<std::string, std::string> accept_handed_over_folder(const std::string& path) {
  const std::string shown = platform::to_utf8_lossy(path);
  // Relative to what? The sender's working folder is not ours.
  if (!path.starts_with('/')) {
    return std::unexpected(shown + ": not an absolute path");
  }
  const auto valid = validate_workspace_path(path);
  if (!valid) {
    return std::unexpected(shown + ": " + valid.error());
  }
  if (!*valid) {
    return std::unexpected(shown + ": no such folder");
  }
  return path;
}

}  // namespace pondrel
