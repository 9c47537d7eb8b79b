#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Git, asked about a workspace that may be hostile: a cloned repository, or one the agent's
// container writes while the app runs, chooses its own `.git/config`. Every run of git goes
// through here.
namespace pondrel {

// git's absolute path; nullopt when it is not installed.
std::optional<std::filesystem::path> git_program();

struct GitAnswer {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Runs `git <args>` in `workspace` without letting the repository start a program (see the
// .cpp), bounded in time and output. Only plumbing that reads the index and the ignore rules is
// run (rev-parse, ls-files, check-ignore); another command is refused. Fails when git is
// missing, does not start, runs too long or writes too much.
std::expected<GitAnswer, std::string> run_git(const std::string& workspace,
                                              const std::vector<std::string>& args);

// Where a path below the workspace stands with git.
enum class GitStanding {
  outside,      // no git, or the workspace is not in a work tree
  ignored,      // git would never add it
  not_ignored,  // `git add -A` would take it
  tracked,      // git has it already: `git commit -a` takes every change
};

std::expected<GitStanding, std::string> git_standing(const std::string& workspace,
                                                     std::string_view relative);

}  // namespace pondrel
