/*
 * Finds, creates and reads the places where launch files live. Folder work starts from an open
 * descriptor of the workspace and reaches further down by relative path; the absolute paths built
 * here serve messages and callers. Opening reports a missing folder as an empty optional rather
 * than an error, while preparing creates it. Reading goes from the name check through the
 * workspace to the file's bytes and a UTF-8 check, and parsing is a separate step on that text.
 * Failures are LaunchProblem values, which with_text reduces to their text for callers that want a
 * string.
 */
#include "launch/launch_paths.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "launch/launch_file_reader.h"
#include "launch/launch_names.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/utf8.h"
#include "workspaces/workspace_folder.h"

namespace pondrel {

namespace {

// Ignores everything in the folder except the ignore file itself, which can then be committed.
constexpr std::string_view kLocalGitignore = "*\n!.gitignore\n";

using platform::EntryKind;
using platform::OsError;
using platform::UniqueFd;

std::string in_workspace(const std::string& workspace, std::string_view relative) {
  std::string path = workspace;
  // Avoids a double slash when the workspace path already ends in one, as "/" does.
  if (!path.ends_with('/')) {
    path += '/';
  }
  path += relative;
  return path;
}

// A folder that could not be made or opened: the error, and the folder below the workspace.
struct DirFailure {
  OsError error;
  // Kept beside the error because describe_beneath needs to know which path to search for a link.
  std::string relative;
};

// Creates the launch folder (and for a local one the ignore file) and opens it.
std::expected<UniqueFd, DirFailure> make_launch_dir(int workspace_fd, bool shared) {
  // For a local launch this also creates .pondrel/local on the way, which is why the open below
  // can expect to find it.
  auto dir = platform::make_dirs_beneath(workspace_fd, launch_rel(shared));
  if (!dir) {
    return std::unexpected(DirFailure{std::move(dir.error()), std::string(launch_rel(shared))});
  }
  if (!shared) {
    constexpr std::string_view local_rel = ".pondrel/local";
    auto local = platform::open_beneath(workspace_fd, local_rel, O_RDONLY | O_DIRECTORY);
    if (!local) {
      return std::unexpected(DirFailure{std::move(local.error()), std::string(local_rel)});
    }
    // A missing ignore file is written, a link is refused, and whatever else stands there is left
    // as it is, so a user's own rules are not overwritten.
    switch (platform::entry_kind(local->get(), ".gitignore")) {
      case EntryKind::missing:
        // Only keeps local launches out of git; a failure here must not stop the save.
        (void)platform::write_new_file(local->get(), ".gitignore", kLocalGitignore, 0666,
                                       platform::ModeRule::less_umask);
        break;
      case EntryKind::link:
        // ELOOP is set by hand so that describe_beneath words this like any other link. The error
        // text can stay empty, since that branch does not use it.
        return std::unexpected(DirFailure{OsError{ELOOP, ""}, ".pondrel/local/.gitignore"});
      default:
        break;
    }
  }
  return std::move(*dir);
}

// The deepest folder on the way to `relative` that exists: where a folder could not be made.
std::string deepest_folder(const std::string& workspace, int workspace_fd,
                           std::string_view relative) {
  std::string found = workspace;
  // Tries ever longer prefixes: ".pondrel", then ".pondrel/local", then the whole of
  // ".pondrel/local/launches". In the last round `end` is npos and substr takes everything. The
  // break on npos must come before the step, because npos + 1 wraps to 0 and the walk would start
  // over.
  for (std::size_t end = relative.find('/');; end = relative.find('/', end + 1)) {
    const std::string_view prefix = relative.substr(0, end);
    if (!platform::open_beneath(workspace_fd, prefix, O_RDONLY | O_DIRECTORY)) {
      break;
    }
    found = in_workspace(workspace, prefix);
    if (end == std::string_view::npos) {
      break;
    }
  }
  return found;
}

// Permission denied, operation not permitted or a read-only file system: the cases where the
// folder itself, not the launch, is what the user has to look at.
bool is_refused_write(const OsError& error) {
  return error.code == EACCES || error.code == EPERM || error.code == EROFS;
}

}  // namespace

// Relative to the workspace, for calls that take its descriptor. launch_dir spells out the same
// folders, so the two must change together.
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
  // ENOTDIR counts as absent too: when a plain file stands where a folder should be, nothing can
  // exist beneath it.
  return error.code == ENOENT || error.code == ENOTDIR;
}

std::string link_refusal(const std::string& workspace, std::string_view relative) {
  return in_workspace(workspace, relative) +
         " is a symbolic link; launch files must be regular files inside the workspace";
}

// Puts an error met below the workspace into words. Codes with a special meaning for launch files
// get their own sentence, and the rest keep the system's text.
std::string describe_beneath(const OsError& error, int workspace_fd, const std::string& workspace,
                             std::string_view relative) {
  if (error.code == ELOOP) {
    // Names the link itself, which may be a folder higher up, and falls back to the whole path
    // when the link can no longer be found.
    return link_refusal(
        workspace,
        platform::find_link_beneath(workspace_fd, relative).value_or(std::string(relative)));
  }
  if (error.code == platform::not_regular_file) {
    return in_workspace(workspace, relative) +
           " is not a regular file; launch files must be regular files inside the workspace";
  }
  if (error.code == platform::file_too_large) {
    // The size is spelled out here, apart from kMaxLaunchFileBytes, so a new limit means changing
    // this text as well.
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
    // Absent gives an empty optional, so a caller can tell "no launches yet" from a folder that
    // exists but could not be opened.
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
  // Binds by reference so the descriptor can be moved out; UniqueFd has a single owner.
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
  // The folder can vanish again between being created and being opened.
  if (!root) {
    return std::unexpected(workspace + " does not exist");
  }
  return std::move(*root);
}

std::expected<PreparedDir, std::string> prepare_launch_dir(const std::string& workspace,
                                                           UniqueFd root, bool shared) {
  // Only borrows the descriptor. `root` keeps it open, as it is still needed to describe a failure
  // and is then handed on in the result.
  auto dir = make_launch_dir(root.get(), shared);
  if (!dir) {
    return std::unexpected(
        describe_beneath(dir.error().error, root.get(), workspace, dir.error().relative));
  }
  return PreparedDir{std::move(root), std::move(*dir)};
}

// Does the same work as prepare_launch_dir, but describes a failure as a LaunchProblem tied to the
// launch's file.
std::expected<PreparedDir, LaunchProblem> prepare_launch_dir_for(const LaunchRef& ref,
                                                                 UniqueFd root) {
  auto dir = make_launch_dir(root.get(), ref.shared);
  if (!dir) {
    const auto& [error, relative] = dir.error();
    const std::string file = launch_file_path(ref.workspace, ref.name, ref.shared).string();
    if (is_refused_write(error)) {
      // Points at the deepest folder that exists, since that is where creating the next one was
      // refused. If .pondrel exists but .pondrel/local could not be made, the message names
      // .pondrel.
      return std::unexpected(
          unsaved_launch(deepest_folder(ref.workspace, root.get(), relative), file, error, false));
    }
    return std::unexpected(launch_problem(
        describe_beneath(error, root.get(), ref.workspace, relative), file, Help::none));
  }
  return PreparedDir{std::move(root), std::move(*dir)};
}

std::expected<PreparedDir, std::string> prepare_launch_dir(const std::string& workspace,
                                                           bool shared) {
  // Creates the workspace first if need be, so this overload suits a caller that holds no
  // descriptor yet.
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
  // For workspace "/w" and the shared launch "dev" the result is "/w/.pondrel/launches/dev" plus
  // the extension. The name is not checked here.
  path += '/';
  path += name;
  path += kLaunchExtension;
  return path;
}

namespace {

// The 1-based line holding byte `offset`.
std::uint32_t line_at(std::string_view text, std::size_t offset) {
  return static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + offset, '\n') + 1);
}

std::string text_of(LaunchProblem problem) {
  return std::move(problem.text);
}

// Passes a value through and keeps only the text of a problem, dropping the file and the kind of
// help that go with it.
template <class T>
std::expected<T, std::string> with_text(std::expected<T, LaunchProblem> result) {
  if (!result) {
    return std::unexpected(text_of(std::move(result.error())));
  }
  return std::move(*result);
}

}  // namespace

// Does not check the name, so callers holding a descriptor must have done so. The other overload
// checks it before coming here.
std::expected<std::optional<std::string>, LaunchProblem> read_launch_file(const LaunchRef& ref,
                                                                          int workspace_fd) {
  const std::string relative = launch_relative(ref.name, ref.shared);
  const std::string path = launch_file_path(ref.workspace, ref.name, ref.shared).string();
  auto bytes = platform::read_regular_file(workspace_fd, relative, kMaxLaunchFileBytes);
  if (!bytes) {
    const OsError& error = bytes.error();
    // No file is an ordinary answer, not a failure.
    if (is_absent(error)) {
      return std::nullopt;
    }
    if (error.code == EISDIR) {
      return std::unexpected(
          launch_problem(path + " is a folder, not a launch file. Move it away, then Reload.", path,
                         Help::reload));
    }
    // Links and special files get the wording of describe_beneath. What remains, such as a file
    // over the size limit, goes to unreadable_launch_file below.
    if (error.code == ELOOP || error.code == platform::not_regular_file) {
      return std::unexpected(launch_problem(
          describe_beneath(error, workspace_fd, ref.workspace, relative), path, Help::reload));
    }
    return std::unexpected(unreadable_launch_file(path, error));
  }
  // Checked on the whole text before it is handed out, so the parser and the page get valid UTF-8.
  // The offset of the first bad byte becomes a line number for the user.
  if (const auto invalid = platform::first_invalid_utf8(*bytes)) {
    return std::unexpected(not_utf8_launch_file(path, line_at(*bytes, *invalid)));
  }
  return std::move(*bytes);
}

std::expected<std::optional<std::string>, LaunchProblem> read_launch_file(const LaunchRef& ref) {
  // Has to come before the workspace is opened and the path is built, as a name holding "/" would
  // lead to another folder.
  if (auto valid = check_launch_name_component(ref.name); !valid) {
    return std::unexpected(plain_problem(std::move(valid.error())));
  }
  auto root = open_existing_workspace(ref.workspace);
  if (!root) {
    return std::unexpected(
        launch_problem(std::move(root.error()), ref.workspace, Help::choose_folder));
  }
  const std::optional<UniqueFd>& folder = *root;
  if (!folder) {
    return std::nullopt;
  }
  return read_launch_file(ref, folder->get());
}

std::expected<std::optional<std::string>, std::string> read_launch_text(const LaunchRef& ref) {
  return with_text(read_launch_file(ref));
}

std::expected<std::optional<std::string>, std::string> read_launch_text(const LaunchRef& ref,
                                                                        int workspace_fd) {
  return with_text(read_launch_file(ref, workspace_fd));
}

std::string launch_fingerprint(std::string_view text) {
  // Taken over the exact bytes, so a change of white space alone gives a different fingerprint.
  return platform::sha256_hex(text);
}

std::expected<LaunchConfig, LaunchProblem> parse_whole_launch(const LaunchRef& ref,
                                                              std::string_view text) {
  // Set by the parser when a list ran past kMaxListItems. The shortened record is then refused
  // instead of returned, because writing it back would lose the dropped items.
  bool cut = false;
  LaunchConfig config = parse_launch_file(text, &cut);
  if (cut) {
    return std::unexpected(overlong_launch_file(
        launch_file_path(ref.workspace, ref.name, ref.shared).string(), kMaxListItems));
  }
  return config;
}

std::expected<LaunchConfig, std::string> parse_whole_launch_file(const LaunchRef& ref,
                                                                 std::string_view text) {
  return with_text(parse_whole_launch(ref, text));
}

}  // namespace pondrel
