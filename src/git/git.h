#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

inline constexpr std::chrono::seconds kGitTimeLimit{10};
inline constexpr std::size_t kGitOutputLimit = std::size_t{1024} * 1024;

// Runs `git <args>` in `workspace` without letting the repository start a program (see the
// .cpp), bounded in time and output. Only commands that read are run (rev-parse, ls-files,
// check-ignore, status, log, rev-list, diff-tree, ls-tree); another is refused. Fails when git
// is missing, does not start, runs too long or writes too much.
std::expected<GitAnswer, std::string> run_git(const std::string& workspace,
                                              const std::vector<std::string>& args);

// The words after the safe arguments for `git <args>`: the options each command gets, then
// `args`' own.
std::vector<std::string> safe_command_line(const std::vector<std::string>& args);

// How run_git starts git, for a script that runs git when this app may be gone: the program, the
// environment (a value sets, none removes), the arguments before safe_command_line's, and the
// settings (a pattern for `git config --null --get-regexp`) whose every key found is given an
// empty value (a filter's `required` set to false besides) through GIT_CONFIG_COUNT,
// GIT_CONFIG_KEY_<n> and GIT_CONFIG_VALUE_<n>. nullopt without git.
struct SafeGit {
  std::filesystem::path program;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::vector<std::string> arguments;
  std::string driver_pattern;
};
std::optional<SafeGit> safe_git();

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
