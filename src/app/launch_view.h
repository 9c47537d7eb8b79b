#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "launch/launch_checks.h"
#include "launch/launch_config.h"
#include "launch/launch_problem.h"
#include "launch/launch_ref.h"
#include "launch/launch_review.h"

namespace pondrel {

// A launch as the editor shows it: what its file holds and what the window says beside it, read
// in one go so that the page and the disk cannot disagree between several answers.
struct LaunchView {
  LaunchRef ref;
  LaunchConfig config;
  std::string fingerprint;          // of the file as read or written; "" while there is none
  std::optional<std::string> path;  // the file; none while there is none
  // "approved", "changed" or "new" (kReviewStates); none when it cannot be reviewed, which Run
  // then says.
  std::optional<std::string> review;
  std::vector<LaunchFinding> findings;  // of the file as it is now
  // Whether git keeps the file out of commits; a shared one is meant to be in.
  bool ignored_by_git = true;
  // Why the file is not loaded: the config is then the defaults, shown nowhere, and nothing is
  // written over the file.
  std::optional<LaunchProblem> refused;
  // In a save's answer, why the config sent was not written: the rest is the file as it is on
  // disk, which Run uses.
  std::optional<LaunchProblem> not_saved;
};

template <>
struct JsonRecord<LaunchView> {
  static constexpr std::string_view name = "LaunchView";
  static constexpr auto members = std::make_tuple(
      json_member("ref", &LaunchView::ref), json_member("config", &LaunchView::config),
      json_member("fingerprint", &LaunchView::fingerprint), json_member("path", &LaunchView::path),
      json_member("review", &LaunchView::review), json_member("findings", &LaunchView::findings),
      json_member("ignoredByGit", &LaunchView::ignored_by_git),
      json_member("refused", &LaunchView::refused),
      json_member("notSaved", &LaunchView::not_saved));
};

// The launch as it is on disk; a launch without a file reads as the defaults, one whose file is
// refused says why (`refused`).
std::expected<LaunchView, std::string> view_launch(const LaunchRef& ref);

// The same, told by a review of the launch the caller has just made, which is not made again.
std::expected<LaunchView, std::string> view_launch(const LaunchRef& ref,
                                                   const LaunchReview& review);

// The command: the view, with the launch recorded as the one its workspace opens next time.
std::expected<LaunchView, std::string> open_launch(const LaunchRef& ref);

// The command: writes the launch (save_launch in launch_store.h, the same refusal of a file
// changed since `expected_fingerprint`) and answers what it is now; a launch that the folder or
// the file did not take answers the file as it is on disk, and why (`notSaved`).
std::expected<LaunchView, std::string> save_launch_view(
    const LaunchRef& ref, const LaunchConfig& config,
    const std::optional<std::string>& expected_fingerprint);

}  // namespace pondrel
