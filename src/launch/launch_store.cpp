#include "launch/launch_store.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "launch/launch_file_reader.h"
#include "launch/launch_file_writer.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

constexpr std::string_view kExtension = ".conf";
constexpr std::string_view kLocalGitignore = "*\n!.gitignore\n";
constexpr std::size_t kMaxNameBytes = 100;

// A launch file holding a hidden env value is readable by its owner only.
constexpr mode_t kHiddenFileMode = 0600;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Appends the launches of one folder; a folder that cannot be read adds nothing.
void collect_launches(const std::filesystem::path& dir, bool shared,
                      std::vector<LaunchListEntry>& out) {
  const std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) {
    return;
  }
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string_view file_name(entry->d_name);
    // ".conf" alone has no extension: its only dot is its first character.
    if (file_name.size() <= kExtension.size() || !file_name.ends_with(kExtension)) {
      continue;
    }
    const std::string_view name = file_name.substr(0, file_name.size() - kExtension.size());
    if (!platform::is_valid_utf8(name)) {
      continue;
    }
    out.push_back(LaunchListEntry{std::string(name), shared});
  }
}

std::expected<void, std::string> os_failure() {
  return std::unexpected(platform::last_os_error_text());
}

}  // namespace

void to_json(Json& out, const LaunchListEntry& entry) {
  out = Json::object();
  out["name"] = entry.name;
  out["shared"] = entry.shared;
}

std::filesystem::path launch_dir(const std::string& workspace, bool shared) {
  std::filesystem::path dir(workspace);
  dir /= ".pondrel";
  if (!shared) {
    dir /= "local";
  }
  dir /= "launches";
  return dir;
}

std::filesystem::path launch_file_path(const std::string& workspace, std::string_view name,
                                       bool shared) {
  // Text concatenation: a path operator would let an absolute name replace the folder.
  std::string path = launch_dir(workspace, shared).native();
  path += '/';
  path += name;
  path += kExtension;
  return path;
}

std::expected<void, std::string> ensure_launch_dir(const std::string& workspace, bool shared) {
  if (auto made = platform::create_directories(launch_dir(workspace, shared)); !made) {
    return made;
  }
  if (!shared) {
    const std::filesystem::path ignore =
        std::filesystem::path(workspace) / ".pondrel" / "local" / ".gitignore";
    if (!platform::exists(ignore)) {
      // Only keeps local launches out of git; a failure here must not stop the save.
      (void)platform::write_file_atomically(ignore, kLocalGitignore);
    }
  }
  return {};
}

std::expected<void, std::string> validate_launch_name(std::string_view name) {
  if (name.empty()) {
    return std::unexpected("Launch name cannot be empty");
  }
  if (name.size() > kMaxNameBytes) {
    return std::unexpected("Launch name too long (max 100 characters)");
  }
  if (name == "." || name == "..") {
    return std::unexpected("Invalid launch name");
  }
  if (name.find_first_of("/\\:*?\"'<>|") != std::string_view::npos) {
    return std::unexpected("Launch name contains invalid characters");
  }
  return {};
}

std::expected<void, std::string> check_launch_name_component(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::unexpected("Invalid launch name");
  }
  return {};
}

std::expected<std::vector<LaunchListEntry>, std::string> list_launches(
    const std::string& workspace) {
  std::vector<LaunchListEntry> entries;
  collect_launches(launch_dir(workspace, false), false, entries);
  collect_launches(launch_dir(workspace, true), true, entries);
  // Stable, by UTF-8 bytes: a local launch stays before a shared one of the same name.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const LaunchListEntry& a, const LaunchListEntry& b) { return a.name < b.name; });
  return entries;
}

std::expected<LaunchConfig, std::string> load_launch(const std::string& workspace,
                                                     const std::string& name, bool shared) {
  if (auto valid = check_launch_name_component(name); !valid) {
    return std::unexpected(valid.error());
  }
  const std::filesystem::path path = launch_file_path(workspace, name, shared);
  if (!platform::exists(path)) {
    return LaunchConfig{};
  }
  const auto text = platform::read_text_file(path);
  if (!text) {
    return std::unexpected(text.error());
  }
  return parse_launch_file(*text);
}

std::expected<void, std::string> save_launch(const std::string& workspace, const std::string& name,
                                             bool shared, const LaunchConfig& config) {
  if (auto valid = validate_launch_name(name); !valid) {
    return valid;
  }
  if (auto valid = check_launch_name_component(name); !valid) {
    return valid;
  }
  if (auto made = ensure_launch_dir(workspace, shared); !made) {
    return made;
  }
  // Without a hidden value the file keeps the mode it has (never widened), or gets the
  // default one when new.
  platform::AtomicWriteOptions options;
  if (holds_hidden_env(config)) {
    options.mode = kHiddenFileMode;
  }
  return platform::write_file_atomically(launch_file_path(workspace, name, shared),
                                         render_launch_file(config), options);
}

std::expected<void, std::string> delete_launch(const std::string& workspace,
                                               const std::string& name, bool shared) {
  if (auto valid = check_launch_name_component(name); !valid) {
    return valid;
  }
  const std::filesystem::path path = launch_file_path(workspace, name, shared);
  if (platform::exists(path) && ::unlink(path.c_str()) != 0) {
    return os_failure();
  }
  return {};
}

std::expected<void, std::string> rename_launch(const std::string& workspace,
                                               const std::string& old_name,
                                               const std::string& new_name, bool shared) {
  if (auto valid = validate_launch_name(new_name); !valid) {
    return valid;
  }
  if (auto valid = check_launch_name_component(new_name); !valid) {
    return valid;
  }
  if (auto valid = check_launch_name_component(old_name); !valid) {
    return valid;
  }
  const std::filesystem::path to = launch_file_path(workspace, new_name, shared);
  if (platform::exists(to)) {
    return std::unexpected("Launch '" + new_name + "' already exists");
  }
  const std::filesystem::path from = launch_file_path(workspace, old_name, shared);
  if (platform::exists(from) && ::rename(from.c_str(), to.c_str()) != 0) {
    return os_failure();
  }
  return {};
}

std::expected<void, std::string> move_launch(const std::string& workspace, const std::string& name,
                                             bool from_shared, bool to_shared) {
  if (auto valid = check_launch_name_component(name); !valid) {
    return valid;
  }
  if (from_shared == to_shared) {
    return {};
  }
  if (auto made = ensure_launch_dir(workspace, to_shared); !made) {
    return made;
  }
  const std::filesystem::path to = launch_file_path(workspace, name, to_shared);
  if (platform::exists(to)) {
    return std::unexpected("Launch '" + name + "' already exists in " +
                           (to_shared ? "shared" : "local") + " launches");
  }
  const std::filesystem::path from = launch_file_path(workspace, name, from_shared);
  if (platform::exists(from) && ::rename(from.c_str(), to.c_str()) != 0) {
    return os_failure();
  }
  return {};
}

}  // namespace pondrel
