/*
 * Turns the page's Run requests into calls on the launcher, review and terminal code. Preparing
 * builds the questions, the command text and the launch view from one review, so the three agree;
 * starting passes the reference and approvals to the terminal runner. The functions that need the
 * launcher look it up on each call and stop at the first error, handing its text back unchanged.
 * Choosing a launcher checks the path before anything is stored.
 */
#include "app/run_launch.h"

#include <algorithm>
#include <iterator>

#include "launcher/launcher_location.h"
#include "run/launcher_arguments.h"
#include "run/pending_approvals.h"
#include "run/terminal_runner.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {

std::expected<RunPreparation, std::string> prepare_run(const LaunchRef& ref, bool rebuild) {
  const auto launcher = get_pondrel_script_path();
  if (!launcher) {
    return std::unexpected(launcher.error());
  }
  auto review = review_settled_launch(ref);
  if (!review) {
    return std::unexpected(review.error());
  }
  // Must come before the review is moved into `run_review` below; `config` is a copy for the same
  // reason.
  auto launch = view_launch(ref, *review);
  if (!launch) {
    return std::unexpected(launch.error());
  }
  // The file the launcher reads: the scope's own, listed first, else the other one.
  const LaunchConfig config =
      review->files.empty() ? LaunchConfig{} : review->files.front().current;
  const auto args = run_arguments(ref, config, rebuild);
  if (!args) {
    return std::unexpected(args.error());
  }
  return RunPreparation{run_review(std::move(*review), ref.shared),
                        launcher_command_text(*launcher, *args), std::move(*launch)};
}

std::expected<std::string, std::string> run_launch(
    const LaunchRef& ref, bool rebuild, const std::optional<std::vector<std::string>>& approve,
    const std::optional<bool>& another) {
  const auto launcher = get_pondrel_script_path();
  if (!launcher) {
    return std::unexpected(launcher.error());
  }
  // Left-out approvals become an empty list and a left-out `another` becomes false, so the runner
  // sees no difference between absent and empty.
  return run_in_terminal(*launcher, ref, rebuild, approve.value_or(std::vector<std::string>{}),
                         another.value_or(false));
}

std::expected<CommandLine, std::string> launch_command_line(const LaunchRef& ref,
                                                            const LaunchConfig& config) {
  const auto launcher = get_pondrel_script_path();
  if (!launcher) {
    return std::unexpected(launcher.error());
  }
  auto line = build_command_line(*launcher, ref, config);
  if (!line) {
    return std::unexpected(line.error());
  }
  return CommandLine{std::move(*line), preview_only_note(config)};
}

std::expected<LauncherChoice, std::string> choose_launcher(
    const std::string& path, const std::optional<std::string>& workspace) {
  if (auto valid = check_launcher_choice(path); !valid) {
    return std::unexpected(valid.error());
  }
  std::vector<std::string> workspaces;
  // The workspace on the page may not be remembered yet, so it is checked besides the registry's
  // own.
  if (workspace && !workspace->empty()) {
    workspaces.push_back(*workspace);
  }
  std::ranges::move(remembered_workspaces(), std::back_inserter(workspaces));
  // One inside a workspace is not remembered: an agent there could rewrite what Run starts next.
  // Preferences can still choose it, with the same warning on view.
  if (auto warning = launcher_inside_workspace(std::filesystem::path(path), workspaces)) {
    return LauncherChoice{path, std::move(*warning)};
  }
  // Reached only without a warning; the path answered is the one the setter returns, not the
  // argument.
  auto chosen = set_pondrel_script_path(path);
  if (!chosen) {
    return std::unexpected(chosen.error());
  }
  return LauncherChoice{std::move(*chosen), ""};
}

}  // namespace pondrel
