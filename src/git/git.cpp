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
// - a signature check (log.showSignature starts gpg.program) is off for log;
// - a partial clone's missing objects are never fetched (GIT_NO_LAZY_FETCH), and no transport
//   is allowed (GIT_ALLOW_PROTOCOL empty), so no remote helper or ssh starts either.
// Aliases cannot replace a built-in command, so none of the names below is the repository's.
constexpr std::array<std::string_view, 8> kAllowedCommands = {
    "rev-parse", "ls-files", "check-ignore", "status", "log", "rev-list", "diff-tree", "ls-tree"};

constexpr std::array<std::string_view, 9> kSafeArguments = {
    "--no-pager",           "-c", "core.hooksPath=/dev/null",  "-c",
    "core.fsmonitor=false", "-c", "core.untrackedCache=false", "-c",
    "core.pager=cat",
};

constexpr std::string_view kDriverPattern =
    R"(^(filter|diff)\..*\.(clean|smudge|process|textconv|command)$)";

std::vector<std::pair<std::string, std::optional<std::string>>> safe_environment() {
  return {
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
      {"GIT_NO_LAZY_FETCH", "1"},
      {"GIT_ALLOW_PROTOCOL", ""},
      // Only the overrides given here.
      {"GIT_CONFIG_COUNT", std::nullopt},
      {"GIT_CONFIG_PARAMETERS", std::nullopt},
      {"LC_ALL", "C"},
  };
}

platform::RunOptions safe_options(const std::string& workspace) {
  platform::RunOptions options;
  options.working_dir = workspace;
  options.time_limit = kGitTimeLimit;
  options.output_limit = kGitOutputLimit;
  options.environment = safe_environment();
  return options;
}

// What a command runs with after its name: nothing that a diff could start, no signature check.
std::vector<std::string> command_options(std::string_view command) {
  if (command == "log" || command == "diff-tree") {
    std::vector<std::string> options = {"--no-ext-diff", "--no-textconv"};
    if (command == "log") {
      options.emplace_back("--no-show-signature");
    }
    return options;
  }
  return {};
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
std::expected<GitAnswer, std::string> run_safely(
    const std::filesystem::path& git, const std::string& workspace,
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& overrides = {}) {
  std::vector<std::string> argv(kSafeArguments.begin(), kSafeArguments.end());
  argv.insert(argv.end(), args.begin(), args.end());
  platform::RunOptions options = safe_options(workspace);
  // Given in the environment, key and value apart: `-c` would split a key holding "=" (a
  // driver's name may) at the wrong place and set something else.
  options.environment.emplace_back("GIT_CONFIG_COUNT", std::to_string(overrides.size()));
  for (std::size_t i = 0; i < overrides.size(); ++i) {
    options.environment.emplace_back("GIT_CONFIG_KEY_" + std::to_string(i), overrides[i].first);
    options.environment.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(i), overrides[i].second);
  }
  auto run = platform::run_process(git.string(), argv, options);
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
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> drivers_turned_off(
    const std::filesystem::path& git, const std::string& workspace) {
  auto listed =
      run_safely(git, workspace, {"config", "--null", "--get-regexp", std::string(kDriverPattern)});
  if (!listed) {
    return std::unexpected(listed.error());
  }
  std::vector<std::pair<std::string, std::string>> overrides;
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
    overrides.emplace_back(key, "");
    if (key.starts_with("filter.")) {
      // A required filter without a command would fail the command instead.
      overrides.emplace_back(std::string(key.substr(0, key.rfind('.'))) + ".required", "false");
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
  auto overrides = drivers_turned_off(*git, workspace);
  if (!overrides) {
    return std::unexpected(overrides.error());
  }
  return run_safely(*git, workspace, safe_command_line(args), *overrides);
}

std::vector<std::string> safe_command_line(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  if (args.empty()) {
    return argv;
  }
  // A path is a path, not a pattern; check-ignore takes paths only and refuses the option.
  if (args.front() != "check-ignore") {
    argv.emplace_back("--literal-pathspecs");
  }
  argv.push_back(args.front());
  const auto options = command_options(args.front());
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), args.begin() + 1, args.end());
  return argv;
}

std::optional<SafeGit> safe_git() {
  auto git = git_program();
  if (!git) {
    return std::nullopt;
  }
  return SafeGit{std::move(*git), safe_environment(),
                 std::vector<std::string>(kSafeArguments.begin(), kSafeArguments.end()),
                 std::string(kDriverPattern)};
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
