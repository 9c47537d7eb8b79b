/*
 * Asks git how it treats a launch's local file, and turns the answer into a refusal to save or a
 * flag for the page. Both functions build the path with launch_relative and switch on
 * git_standing. They differ when the file is not ignored: the save check refuses, while the flag
 * first looks for the ignore file.
 */
#include "launch/launch_git.h"

#include <fcntl.h>

#include "git/git.h"
#include "launch/launch_names.h"
#include "launch/launch_paths.h"
#include "platform/fs.h"

namespace pondrel {

namespace {

constexpr std::string_view kLocalFolder = ".pondrel/local";

// Whether the app's own ignore file is in the local folder of the open workspace.
bool has_ignore_file(int workspace_fd) {
  // A folder that cannot be opened counts as having no ignore file. An entry of whatever kind,
  // even a link, counts as one.
  auto local = platform::open_beneath(workspace_fd, kLocalFolder, O_RDONLY | O_DIRECTORY);
  return local && platform::entry_kind(local->get(), ".gitignore") != platform::EntryKind::missing;
}

}  // namespace

std::expected<void, std::string> check_hidden_values_stay_out_of_git(const LaunchRef& ref) {
  const std::string& workspace = ref.workspace;
  const std::string& name = ref.name;
  // The scope is fixed to local here and below, whatever ref.shared says. The name is not checked,
  // so the caller must have done that.
  const std::string relative = launch_relative(name, false);
  const std::string shown = launch_file_path(workspace, name, false).string();
  const auto standing = git_standing(workspace, relative);
  // An unanswered question blocks the save, because a commit of the hidden values could not be
  // ruled out.
  if (!standing) {
    return std::unexpected("Could not ask git whether " + shown + " is kept out of commits (" +
                           standing.error() +
                           "); not saved, since the hidden values could be committed");
  }
  switch (*standing) {
    case GitStanding::tracked:
      return std::unexpected(shown +
                             " is tracked by git, so its hidden values would be committed; not "
                             "saved. Stop tracking it (the file stays) with `git rm --cached " +
                             relative + "` in the workspace, then save again");
    case GitStanding::not_ignored:
      return std::unexpected(
          shown +
          " is not ignored by git, so its hidden values could be committed; not saved. "
          "Make " +
          std::string(kLocalFolder) +
          "/.gitignore hold the two lines `*` and `!.gitignore`, then save again");
    case GitStanding::outside:
    case GitStanding::ignored:
      break;
  }
  return {};
}

std::expected<bool, std::string> local_launch_ignored(const LaunchRef& ref) {
  // The binding goes by position, so it depends on the order of LaunchRef's members.
  const auto& [workspace, name, shared] = ref;
  if (auto valid = check_launch_name_component(name); !valid) {
    return std::unexpected(valid.error());
  }
  // Tested after the name, so a bad name is an error for a shared launch too.
  if (shared) {
    return true;
  }
  auto root = open_existing_workspace(workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  const std::optional<platform::UniqueFd>& folder = *root;
  // Without a workspace folder there is no file to commit, and git is not asked.
  if (!folder) {
    return true;
  }
  const auto standing = git_standing(workspace, launch_relative(name, false));
  if (!standing) {
    return std::unexpected(standing.error());
  }
  switch (*standing) {
    case GitStanding::tracked:
      return false;
    case GitStanding::not_ignored:
      // With the ignore file present, git is evidently not following it, so the answer is false.
      // Without it, the answer is true.
      return !has_ignore_file(folder->get());
    case GitStanding::outside:
    case GitStanding::ignored:
      break;
  }
  return true;
}

}  // namespace pondrel
