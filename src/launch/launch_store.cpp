#include "launch/launch_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "launch/launch_approvals.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_file_writer.h"
#include "launch/workspace_folder.h"
#include "platform/digest.h"
#include "platform/file_io.h"
#include "platform/fs.h"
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

using platform::EntryKind;
using platform::OsError;
using platform::UniqueFd;

// The folders below the workspace, as resolved beneath its descriptor.
std::string_view launch_rel(bool shared) {
  return shared ? ".pondrel/launches" : ".pondrel/local/launches";
}

std::string file_name(std::string_view name) {
  return std::string(name) + std::string(kExtension);
}

std::string in_workspace(const std::string& workspace, std::string_view relative) {
  std::string path = workspace;
  if (!path.ends_with('/')) {
    path += '/';
  }
  path += relative;
  return path;
}

std::string link_refusal(const std::string& workspace, std::string_view relative) {
  return in_workspace(workspace, relative) +
         " is a symbolic link; launch files must be regular files inside the workspace";
}

// The text for a failure below the workspace: a link is named, other errors are the system's.
std::string describe(const OsError& error, int workspace_fd, const std::string& workspace,
                     std::string_view relative) {
  if (error.code == ELOOP) {
    return link_refusal(
        workspace,
        platform::find_link_beneath(workspace_fd, relative).value_or(std::string(relative)));
  }
  if (error.code == platform::not_regular_file) {
    return in_workspace(workspace, relative) +
           " is not a regular file; launch files must be regular files inside the workspace";
  }
  if (error.code == platform::file_too_large) {
    return in_workspace(workspace, relative) + " is larger than 1 MiB; it is not a launch file";
  }
  if (error.code == platform::has_other_names) {
    return in_workspace(workspace, relative) + " has other names; not rewritten in place";
  }
  return error.text;
}

bool is_absent(const OsError& error) {
  return error.code == ENOENT || error.code == ENOTDIR;
}

// The workspace when it exists; nullopt when it does not. Every command but a save enters the
// workspace here, so one that may not be a workspace is refused first.
std::expected<std::optional<UniqueFd>, std::string> open_existing_workspace(
    const std::string& workspace) {
  if (auto allowed = check_workspace_folder(workspace); !allowed) {
    return std::unexpected(allowed.error());
  }
  auto fd = platform::open_dir(workspace);
  if (!fd) {
    if (is_absent(fd.error())) {
      return std::optional<UniqueFd>();
    }
    return std::unexpected(fd.error().text);
  }
  return std::optional<UniqueFd>(std::move(*fd));
}

// The launch folder when it exists; nullopt when it (or the workspace) does not.
std::expected<std::optional<UniqueFd>, std::string> open_existing_launch_dir(
    const std::string& workspace, int workspace_fd, bool shared) {
  auto dir = platform::open_beneath(workspace_fd, launch_rel(shared), O_RDONLY | O_DIRECTORY);
  if (!dir) {
    if (is_absent(dir.error())) {
      return std::optional<UniqueFd>();
    }
    return std::unexpected(describe(dir.error(), workspace_fd, workspace, launch_rel(shared)));
  }
  return std::optional<UniqueFd>(std::move(*dir));
}

// Creates the launch folder (and for a local one the ignore file) and opens it.
std::expected<UniqueFd, std::string> make_launch_dir(const std::string& workspace, int workspace_fd,
                                                     bool shared) {
  auto dir = platform::make_dirs_beneath(workspace_fd, launch_rel(shared));
  if (!dir) {
    return std::unexpected(describe(dir.error(), workspace_fd, workspace, launch_rel(shared)));
  }
  if (!shared) {
    constexpr std::string_view local_rel = ".pondrel/local";
    auto local = platform::open_beneath(workspace_fd, local_rel, O_RDONLY | O_DIRECTORY);
    if (!local) {
      return std::unexpected(describe(local.error(), workspace_fd, workspace, local_rel));
    }
    switch (platform::entry_kind(local->get(), ".gitignore")) {
      case EntryKind::missing:
        // Only keeps local launches out of git; a failure here must not stop the save.
        (void)platform::write_new_file(local->get(), ".gitignore", kLocalGitignore, 0666,
                                       platform::ModeRule::less_umask);
        break;
      case EntryKind::link:
        return std::unexpected(link_refusal(workspace, ".pondrel/local/.gitignore"));
      default:
        break;
    }
  }
  return std::move(*dir);
}

struct PreparedDir {
  UniqueFd root;
  UniqueFd dir;
};

// Creates the workspace when missing (it is the user's choice and may be a link; below it
// nothing is followed), then the launch folder, and opens both.
std::expected<PreparedDir, std::string> prepare_launch_dir(const std::string& workspace,
                                                           bool shared) {
  if (!platform::is_nul_free(workspace)) {
    return std::unexpected("path contains a NUL character");
  }
  if (auto allowed = check_workspace_folder(workspace); !allowed) {
    return std::unexpected(allowed.error());
  }
  if (auto made = platform::create_directories(workspace); !made) {
    return std::unexpected(made.error());
  }
  auto root = platform::open_dir(workspace);
  if (!root) {
    return std::unexpected(root.error().text);
  }
  auto dir = make_launch_dir(workspace, root->get(), shared);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  return PreparedDir{std::move(*root), std::move(*dir)};
}

// Appends the launches of one folder; a folder that cannot be read adds nothing.
void collect_launches(int workspace_fd, bool shared, std::vector<LaunchListEntry>& out) {
  auto dir = platform::open_beneath(workspace_fd, launch_rel(shared), O_RDONLY | O_DIRECTORY);
  if (!dir) {
    return;
  }
  const auto names = platform::list_dir(dir->get());
  if (!names) {
    return;
  }
  for (const std::string& file : *names) {
    const std::string_view file_name(file);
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

}  // namespace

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
  // Names the character, so the user knows what to change.
  if (const auto at = name.find_first_of("/\\:*?\"'<>|"); at != std::string_view::npos) {
    return std::unexpected("Launch name cannot contain \u201c" + std::string(1, name[at]) +
                           "\u201d: none of / \\ : * ? \" ' < > | may be used");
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
  auto root = open_existing_workspace(workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  std::vector<LaunchListEntry> entries;
  if (const std::optional<UniqueFd>& folder = *root) {
    collect_launches(folder->get(), false, entries);
    collect_launches(folder->get(), true, entries);
  }
  // Stable, by UTF-8 bytes: a local launch stays before a shared one of the same name.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const LaunchListEntry& a, const LaunchListEntry& b) { return a.name < b.name; });
  return entries;
}

std::expected<std::optional<std::string>, std::string> read_launch_text(
    const std::string& workspace, const std::string& name, bool shared, std::size_t limit) {
  if (auto valid = check_launch_name_component(name); !valid) {
    return std::unexpected(valid.error());
  }
  auto root = open_existing_workspace(workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  const std::optional<UniqueFd>& folder = *root;
  if (!folder) {
    return std::nullopt;
  }
  const int root_fd = folder->get();
  const std::string relative = std::string(launch_rel(shared)) + "/" + file_name(name);
  auto text = platform::read_regular_file(root_fd, relative, limit);
  if (!text) {
    if (is_absent(text.error())) {
      return std::nullopt;
    }
    if (text.error().code == platform::file_too_large && limit < kMaxLaunchFileBytes) {
      return std::unexpected(in_workspace(workspace, relative) + " is larger than " +
                             std::to_string(limit) + " bytes");
    }
    return std::unexpected(describe(text.error(), root_fd, workspace, relative));
  }
  if (!platform::is_valid_utf8(*text)) {
    return std::unexpected("stream did not contain valid UTF-8");
  }
  return std::move(*text);
}

std::string launch_fingerprint(std::string_view text) {
  return platform::sha256_hex(text);
}

std::expected<LoadedLaunch, std::string> read_launch(const std::string& workspace,
                                                     const std::string& name, bool shared) {
  auto text = read_launch_text(workspace, name, shared);
  if (!text) {
    return std::unexpected(text.error());
  }
  const std::optional<std::string>& file = *text;
  if (!file) {
    return LoadedLaunch{LaunchConfig{}, ""};
  }
  bool cut = false;
  LaunchConfig config = parse_launch_file(*file, &cut);
  // Edited and saved, the items left out would be lost.
  if (cut) {
    return std::unexpected(launch_file_path(workspace, name, shared).string() +
                           " holds a list of more than " + std::to_string(kMaxListItems) +
                           " items; it is not a launch file this app can edit");
  }
  return LoadedLaunch{std::move(config), launch_fingerprint(*file)};
}

std::expected<LaunchConfig, std::string> load_launch(const std::string& workspace,
                                                     const std::string& name, bool shared) {
  auto loaded = read_launch(workspace, name, shared);
  if (!loaded) {
    return std::unexpected(loaded.error());
  }
  return std::move(loaded->config);
}

std::expected<std::optional<std::string>, std::string> save_launch(
    const std::string& workspace, const std::string& name, bool shared, const LaunchConfig& config,
    const std::optional<std::string>& expected_fingerprint) {
  if (auto valid = validate_launch_name(name); !valid) {
    return std::unexpected(valid.error());
  }
  if (auto valid = check_launch_name_component(name); !valid) {
    return std::unexpected(valid.error());
  }
  if (auto fault = launch_value_fault(config)) {
    return std::unexpected(std::move(*fault));
  }
  const std::string text = render_launch_file(config);
  // What no read would take is not written.
  if (text.size() > kMaxLaunchFileBytes) {
    return std::unexpected("The launch would be " + std::to_string(text.size()) +
                           " bytes, larger than the 1 MiB a launch file may hold; not saved");
  }
  // What is there now: it must be what the caller last saw, and decides the approval.
  auto current = read_launch_text(workspace, name, shared);
  if (expected_fingerprint) {
    if (!current) {
      return std::unexpected(current.error());
    }
    const std::optional<std::string>& file = *current;
    if ((file ? launch_fingerprint(*file) : std::string()) != *expected_fingerprint) {
      return std::unexpected(std::string(kChangedOnDisk));
    }
  }
  auto prepared = prepare_launch_dir(workspace, shared);
  if (!prepared) {
    return std::unexpected(prepared.error());
  }
  // Without a hidden value the file keeps the mode it has (never widened), or gets the
  // default one when new.
  std::optional<mode_t> mode;
  if (holds_hidden_env(config)) {
    mode = kHiddenFileMode;
  }
  const std::string file = file_name(name);
  if (auto written = platform::replace_file(prepared->dir.get(), file, text, mode); !written) {
    return std::unexpected(describe(written.error(), prepared->root.get(), workspace,
                                    std::string(launch_rel(shared)) + "/" + file));
  }
  if (current) {
    carry_approval(workspace, name, shared, *current, text);
  }
  if (!expected_fingerprint) {
    return std::nullopt;
  }
  return launch_fingerprint(text);
}

namespace {

// The workspace's launch folder when both exist; none when either is missing.
std::expected<std::optional<UniqueFd>, std::string> existing_launch_dir(
    const std::string& workspace, bool shared) {
  auto root = open_existing_workspace(workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  const std::optional<UniqueFd>& folder = *root;
  if (!folder) {
    return std::optional<UniqueFd>();
  }
  return open_existing_launch_dir(workspace, folder->get(), shared);
}

}  // namespace

std::expected<void, std::string> delete_launch(const std::string& workspace,
                                               const std::string& name, bool shared) {
  if (auto valid = check_launch_name_component(name); !valid) {
    return valid;
  }
  auto opened = existing_launch_dir(workspace, shared);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const std::optional<UniqueFd>& dir = *opened;
  if (!dir) {
    return {};
  }
  const std::string file = file_name(name);
  switch (platform::entry_kind(dir->get(), file)) {
    case EntryKind::missing:
      return {};
    case EntryKind::link:
      return std::unexpected(link_refusal(workspace, std::string(launch_rel(shared)) + "/" + file));
    default:
      break;
  }
  if (auto removed = platform::remove_file(dir->get(), file); !removed) {
    return std::unexpected(removed.error().text);
  }
  forget_approval(workspace, name, shared);
  return {};
}

namespace {

// Moves `name` from one launch folder to another (or the same) without replacing anything.
std::expected<void, std::string> move_file(const std::string& workspace, int from_dir,
                                           bool from_shared, const std::string& from_file,
                                           int to_dir, const std::string& to_file,
                                           const std::string& exists_message) {
  switch (platform::entry_kind(to_dir, to_file)) {
    case EntryKind::missing:
      break;
    default:
      return std::unexpected(exists_message);
  }
  switch (platform::entry_kind(from_dir, from_file)) {
    case EntryKind::missing:
      return {};
    case EntryKind::link:
      return std::unexpected(
          link_refusal(workspace, std::string(launch_rel(from_shared)) + "/" + from_file));
    default:
      break;
  }
  if (auto moved = platform::rename_no_replace(from_dir, from_file, to_dir, to_file); !moved) {
    if (moved.error().code == EEXIST) {
      return std::unexpected(exists_message);
    }
    return std::unexpected(moved.error().text);
  }
  return {};
}

}  // namespace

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
  auto opened = existing_launch_dir(workspace, shared);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const std::optional<UniqueFd>& dir = *opened;
  if (!dir) {
    return {};
  }
  auto moved = move_file(workspace, dir->get(), shared, file_name(old_name), dir->get(),
                         file_name(new_name), "Launch '" + new_name + "' already exists");
  if (moved) {
    move_approval(workspace, old_name, shared, new_name, shared);
  }
  return moved;
}

std::expected<void, std::string> move_launch(const std::string& workspace, const std::string& name,
                                             bool from_shared, bool to_shared) {
  if (auto valid = check_launch_name_component(name); !valid) {
    return valid;
  }
  if (from_shared == to_shared) {
    return {};
  }
  auto to = prepare_launch_dir(workspace, to_shared);
  if (!to) {
    return std::unexpected(to.error());
  }
  const std::string exists_message =
      "Launch '" + name + "' already exists in " + (to_shared ? "shared" : "local") + " launches";
  const std::string file = file_name(name);
  if (platform::entry_kind(to->dir.get(), file) != EntryKind::missing) {
    return std::unexpected(exists_message);
  }
  auto opened = open_existing_launch_dir(workspace, to->root.get(), from_shared);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const std::optional<UniqueFd>& from = *opened;
  if (!from) {
    return {};
  }
  auto moved =
      move_file(workspace, from->get(), from_shared, file, to->dir.get(), file, exists_message);
  if (moved) {
    move_approval(workspace, name, from_shared, name, to_shared);
  }
  return moved;
}

}  // namespace pondrel
