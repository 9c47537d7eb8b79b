#include "git/git.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "platform/process.h"

namespace pondrel {

namespace {

// What the repository could run, and why nothing is:
// - hooks (core.hooksPath) and the file system monitor (core.fsmonitor, a program or a daemon
//   git starts) are turned off on the command line, which outranks every configuration file;
// - the pager (core.pager, pager.*) never starts: --no-pager, and GIT_PAGER and PAGER are cat;
// - filters and diff drivers (filter.*.clean, smudge and process, diff.*.textconv and command)
//   are set to nothing one by one, read from the repository's settings first (a program is
//   named there, never in .gitattributes); diff.external only runs in a diff, which is not
//   among the commands allowed below (one that allows it passes --no-ext-diff --no-textconv);
// - ssh, credential helpers and askpass (core.sshCommand, credential.*, core.askPass) are for
//   remotes, which these commands never reach; prompts are off besides.
// Aliases cannot replace a built-in command, so none of the names below is the repository's.
constexpr std::array<std::string_view, 3> kAllowedCommands = {"rev-parse", "ls-files",
                                                              "check-ignore"};

constexpr std::array<std::string_view, 9> kSafeArguments = {
    "--no-pager",           "-c", "core.hooksPath=/dev/null",  "-c",
    "core.fsmonitor=false", "-c", "core.untrackedCache=false", "-c",
    "core.pager=cat",
};

constexpr auto kTimeLimit = std::chrono::seconds(10);
constexpr std::size_t kOutputLimit = std::size_t{1024} * 1024;

platform::RunOptions safe_options(const std::string& workspace) {
  platform::RunOptions options;
  options.working_dir = workspace;
  options.time_limit = kTimeLimit;
  options.output_limit = kOutputLimit;
  options.environment = {
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_TERMINAL_PROMPT", "0"},
      // Set but empty: git then asks no program, not even core.askPass.
      {"GIT_ASKPASS", ""},
      {"SSH_ASKPASS", std::nullopt},
      {"GIT_PAGER", "cat"},
      {"PAGER", "cat"},
      // Nothing is written to the repository, not even the index's refreshed times.
      {"GIT_OPTIONAL_LOCKS", "0"},
      {"GIT_EXTERNAL_DIFF", std::nullopt},
      // The workspace's own repository, whatever our environment says.
      {"GIT_DIR", std::nullopt},
      {"GIT_WORK_TREE", std::nullopt},
      {"GIT_INDEX_FILE", std::nullopt},
      {"GIT_COMMON_DIR", std::nullopt},
      {"LC_ALL", "C"},
  };
  return options;
}

}  // namespace

std::optional<std::filesystem::path> git_program() {
  auto found = platform::find_program("git");
  if (!found || !found->is_absolute()) {
    return std::nullopt;
  }
  return found;
}

namespace {

// One run of git with the safe arguments, then `args`.
std::expected<GitAnswer, std::string> run_safely(const std::filesystem::path& git,
                                                 const std::string& workspace,
                                                 const std::vector<std::string>& args) {
  std::vector<std::string> argv(kSafeArguments.begin(), kSafeArguments.end());
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = platform::run_process(git.string(), argv, safe_options(workspace));
  if (!run) {
    return std::unexpected("git did not start: " + run.error());
  }
  if (run->timed_out) {
    return std::unexpected(std::string("git did not answer within 10 seconds"));
  }
  if (run->output_overflow) {
    return std::unexpected(std::string("git wrote more than 1 MiB"));
  }
  const std::optional<int> exit_code = run->exit_code;
  if (!exit_code) {
    return std::unexpected(std::string("git was ended by a signal"));
  }
  return GitAnswer{*exit_code, std::move(run->out), std::move(run->err)};
}

// Every filter and diff driver the repository's settings name gets an empty command (which git
// takes as none), so that no command, `ls-files -m` included, runs one; their names cannot be
// known beforehand.
std::expected<std::vector<std::string>, std::string> drivers_turned_off(
    const std::filesystem::path& git, const std::string& workspace) {
  auto listed = run_safely(git, workspace,
                           {"config", "--null", "--get-regexp",
                            R"(^(filter|diff)\..*\.(clean|smudge|process|textconv|command)$)"});
  if (!listed) {
    return std::unexpected(listed.error());
  }
  std::vector<std::string> overrides;
  // Exit code 1: none set.
  if (listed->exit_code != 0) {
    return overrides;
  }
  std::string_view entries = listed->out;
  while (!entries.empty()) {
    const std::size_t end = std::min(entries.find('\0'), entries.size());
    const std::string_view entry = entries.substr(0, end);
    entries.remove_prefix(std::min(end + 1, entries.size()));
    const std::string_view key = entry.substr(0, entry.find('\n'));
    overrides.emplace_back("-c");
    overrides.emplace_back(std::string(key) + "=");
    if (key.starts_with("filter.")) {
      // A required filter without a command would fail the command instead.
      overrides.emplace_back("-c");
      overrides.emplace_back(std::string(key.substr(0, key.rfind('.'))) + ".required=false");
    }
  }
  return overrides;
}

}  // namespace

std::expected<GitAnswer, std::string> run_git(const std::string& workspace,
                                              const std::vector<std::string>& args) {
  if (args.empty() || std::find(kAllowedCommands.begin(), kAllowedCommands.end(), args.front()) ==
                          kAllowedCommands.end()) {
    return std::unexpected("git " + (args.empty() ? std::string() : args.front()) +
                           " is not run on a workspace");
  }
  const auto git = git_program();
  if (!git) {
    return std::unexpected(std::string("git is not installed"));
  }
  auto argv = drivers_turned_off(*git, workspace);
  if (!argv) {
    return std::unexpected(argv.error());
  }
  // A path is a path, not a pattern; check-ignore takes paths only and refuses the option.
  if (args.front() != "check-ignore") {
    argv->emplace_back("--literal-pathspecs");
  }
  argv->insert(argv->end(), args.begin(), args.end());
  return run_safely(*git, workspace, *argv);
}

std::expected<GitStanding, std::string> git_standing(const std::string& workspace,
                                                     std::string_view relative) {
  if (!git_program()) {
    return GitStanding::outside;
  }
  auto inside = run_git(workspace, {"rev-parse", "--is-inside-work-tree"});
  if (!inside) {
    return std::unexpected(inside.error());
  }
  // Not a repository, or one git will not read (another user's): git will not commit from it.
  if (inside->exit_code != 0 || inside->out != "true\n") {
    return GitStanding::outside;
  }
  const std::string path(relative);
  auto tracked = run_git(workspace, {"ls-files", "-z", "--cached", "--", path});
  if (!tracked) {
    return std::unexpected(tracked.error());
  }
  if (tracked->exit_code != 0) {
    return std::unexpected("git ls-files failed: " + tracked->err);
  }
  if (!tracked->out.empty()) {
    return GitStanding::tracked;
  }
  auto ignored = run_git(workspace, {"check-ignore", "-q", "--", path});
  if (!ignored) {
    return std::unexpected(ignored.error());
  }
  switch (ignored->exit_code) {
    case 0:
      return GitStanding::ignored;
    case 1:
      return GitStanding::not_ignored;
    default:
      return std::unexpected("git check-ignore failed: " + ignored->err);
  }
}

}  // namespace pondrel
