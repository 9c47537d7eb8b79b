#include "launch/launch_paths.h"

#include <fcntl.h>

#include <cerrno>

#include "launch/launch_file_reader.h"
#include "launch/launch_names.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "workspaces/workspace_folder.h"

namespace pondrel {

namespace {

constexpr std::string_view kLocalGitignore = "*\n!.gitignore\n";

using platform::EntryKind;
using platform::OsError;
using platform::UniqueFd;

std::string in_workspace(const std::string& workspace, std::string_view relative) {
  std::string path = workspace;
  if (!path.ends_with('/')) {
    path += '/';
  }
  path += relative;
  return path;
}

// Creates the launch folder (and for a local one the ignore file) and opens it.
std::expected<UniqueFd, std::string> make_launch_dir(const std::string& workspace, int workspace_fd,
                                                     bool shared) {
  auto dir = platform::make_dirs_beneath(workspace_fd, launch_rel(shared));
  if (!dir) {
    return std::unexpected(
        describe_beneath(dir.error(), workspace_fd, workspace, launch_rel(shared)));
  }
  if (!shared) {
    constexpr std::string_view local_rel = ".pondrel/local";
    auto local = platform::open_beneath(workspace_fd, local_rel, O_RDONLY | O_DIRECTORY);
    if (!local) {
      return std::unexpected(describe_beneath(local.error(), workspace_fd, workspace, local_rel));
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

}  // namespace

std::string_view launch_rel(bool shared) {
  return shared ? ".pondrel/launches" : ".pondrel/local/launches";
}

std::string launch_file_name(std::string_view name) {
  return std::string(name) + std::string(kLaunchExtension);
}

std::string launch_relative(std::string_view name, bool shared) {
  return std::string(launch_rel(shared)) + "/" + launch_file_name(name);
}

bool is_absent(const OsError& error) {
  return error.code == ENOENT || error.code == ENOTDIR;
}

std::string link_refusal(const std::string& workspace, std::string_view relative) {
  return in_workspace(workspace, relative) +
         " is a symbolic link; launch files must be regular files inside the workspace";
}

std::string describe_beneath(const OsError& error, int workspace_fd, const std::string& workspace,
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

std::expected<std::optional<UniqueFd>, std::string> open_existing_workspace(
    const std::string& workspace) {
  return open_workspace_folder(workspace);
}

std::expected<std::optional<UniqueFd>, std::string> open_existing_launch_dir(
    const std::string& workspace, int workspace_fd, bool shared) {
  auto dir = platform::open_beneath(workspace_fd, launch_rel(shared), O_RDONLY | O_DIRECTORY);
  if (!dir) {
    if (is_absent(dir.error())) {
      return std::optional<UniqueFd>();
    }
    return std::unexpected(
        describe_beneath(dir.error(), workspace_fd, workspace, launch_rel(shared)));
  }
  return std::optional<UniqueFd>(std::move(*dir));
}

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

std::expected<UniqueFd, std::string> make_workspace(const std::string& workspace) {
  auto opened = open_workspace_folder(workspace);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  if (std::optional<UniqueFd>& root = *opened) {
    return std::move(*root);
  }
  // Missing, and allowed by its path: made, then judged as opened.
  if (auto made = platform::create_directories(workspace); !made) {
    return std::unexpected(made.error().text);
  }
  auto reopened = open_workspace_folder(workspace);
  if (!reopened) {
    return std::unexpected(reopened.error());
  }
  std::optional<UniqueFd>& root = *reopened;
  if (!root) {
    return std::unexpected(workspace + " does not exist");
  }
  return std::move(*root);
}

std::expected<PreparedDir, std::string> prepare_launch_dir(const std::string& workspace,
                                                           UniqueFd root, bool shared) {
  auto dir = make_launch_dir(workspace, root.get(), shared);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  return PreparedDir{std::move(root), std::move(*dir)};
}

std::expected<PreparedDir, std::string> prepare_launch_dir(const std::string& workspace,
                                                           bool shared) {
  auto root = make_workspace(workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  return prepare_launch_dir(workspace, std::move(*root), shared);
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
  path += kLaunchExtension;
  return path;
}

std::expected<std::optional<std::string>, std::string> read_launch_text(const LaunchRef& ref) {
  if (auto valid = check_launch_name_component(ref.name); !valid) {
    return std::unexpected(valid.error());
  }
  auto root = open_existing_workspace(ref.workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  const std::optional<UniqueFd>& folder = *root;
  if (!folder) {
    return std::nullopt;
  }
  return read_launch_text(ref, folder->get());
}

std::expected<std::optional<std::string>, std::string> read_launch_text(const LaunchRef& ref,
                                                                        int workspace_fd) {
  const std::string relative = launch_relative(ref.name, ref.shared);
  auto text = platform::read_text_file(workspace_fd, relative, kMaxLaunchFileBytes);
  if (!text) {
    if (is_absent(text.error())) {
      return std::nullopt;
    }
    return std::unexpected(describe_beneath(text.error(), workspace_fd, ref.workspace, relative));
  }
  return std::move(*text);
}

std::string launch_fingerprint(std::string_view text) {
  return platform::sha256_hex(text);
}

std::expected<LaunchConfig, std::string> parse_whole_launch_file(const LaunchRef& ref,
                                                                 std::string_view text) {
  bool cut = false;
  LaunchConfig config = parse_launch_file(text, &cut);
  if (cut) {
    return std::unexpected(launch_file_path(ref.workspace, ref.name, ref.shared).string() +
                           " holds a list of more than " + std::to_string(kMaxListItems) +
                           " items; it is not a launch file this app can edit or run");
  }
  return config;
}

}  // namespace pondrel
