#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace pondrel {

// The one rule for which folders may be workspaces. The launcher mounts the workspace writable
// into the agent's container, and this app keeps its approvals, run history and settings under
// the home folder: so `/`, the home folder and every folder holding it, and this app's own folders
// (`~/.pondrel`, the run history's `$XDG_STATE_HOME/pondrel`, `$XDG_CONFIG_HOME/pondrel`), what
// lies in them and what holds them, are refused with the reason. Folders are compared by identity
// (device and inode), so no spelling, link or bind mount gets one through. A missing folder is
// judged by where it would be made: its path with links and ".." resolved as far as it exists.
std::expected<void, std::string> check_workspace_folder(const std::string& workspace);

// The same rule with this app's folders looked up once, for judging many folders in a row (the
// remembered list): each then costs a few calls rather than resolving every guarded path again.
class WorkspaceRule {
 public:
  WorkspaceRule();
  ~WorkspaceRule();
  WorkspaceRule(WorkspaceRule&&) noexcept;
  WorkspaceRule& operator=(WorkspaceRule&&) noexcept;

  std::expected<void, std::string> check(const std::string& workspace) const;
  // The folder open as `dir_fd`, judged by identity; `shown` names it in the refusal.
  std::expected<void, std::string> check_opened(int dir_fd,
                                                const std::filesystem::path& shown) const;
  // Whether `workspace` names an existing folder (links followed) that may be a workspace.
  bool admits(const std::string& workspace) const;

 private:
  struct Folders;
  std::unique_ptr<const Folders> folders_;
};

// Opens the workspace (links followed: it may be one) and applies the same rule, once, to the very
// folder opened, which is what is then read and written beneath; nullopt when it does not exist
// and the rule allows it to be made.
std::expected<std::optional<platform::UniqueFd>, std::string> open_workspace_folder(
    const std::string& workspace);

}  // namespace pondrel
