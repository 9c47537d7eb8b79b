#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "launch/launch_checks.h"
#include "launch/launch_config.h"
#include "launch/launch_diff.h"
#include "launch/launch_reads.h"
#include "launch/launch_ref.h"

// The review before Run: every file the launcher may read for a launch, as it is now beside
// what was approved (approval_store.h), and what Run asks the user about it.

namespace pondrel {

// "approved": the file is what was approved; "changed": it differs; "new": never approved.
inline constexpr std::array<std::string_view, 3> kReviewStates = {"approved", "changed", "new"};

// A setting that opens the container up, and why it deserves a look: "volumes", "mounts a host
// folder read-write".
struct RiskCheck {
  std::string field;
  std::string reason;
  bool operator==(const RiskCheck&) const = default;
};

// The settings of a launch that open its container up, each with why.
std::vector<RiskCheck> risk_checks(const LaunchConfig& config);

// One file the launcher may read for a launch's name.
struct FileReview {
  bool shared = false;
  std::string path;
  std::string state;  // one of kReviewStates
  LaunchConfig current;
  std::optional<LaunchConfig> previous;  // the approved record, for "changed"
  std::string fingerprint;               // SHA-256 of the file reviewed; Run pins it
  std::vector<LineChange> lines;         // what changed, line by line; every line of a new file
  std::size_t lines_left_out = 0;        // changed lines beyond what a review shows
  // Only line ends changed (CRLF and LF): every line reads as before.
  bool line_endings_only = false;
  std::vector<LaunchFinding> findings;  // this file's own pre-flight findings
  std::vector<RiskCheck> checks;        // this file's settings that open the container up
};

// One more file or folder the launcher reads for the launch (launch_reads.h), not yet approved.
struct ReadReview {
  std::string kind;  // one of kReadKinds
  std::string path;
  std::string state;              // "changed" or "new"
  std::string fingerprint;        // SHA-256 of its bytes or listing; Run pins it
  std::vector<LineChange> lines;  // of a text file, or of a folder's listing
  std::size_t lines_left_out = 0;
  bool binary = false;  // not text: no lines shown
  bool line_endings_only = false;
};

struct LaunchReview {
  // "approved" when every file is; else "changed" when one changed, else "new".
  std::string state;
  // Every file of the name, the scope asked for first.
  std::vector<FileReview> files;
  // The launch's other reads inside the workspace that are not approved.
  std::vector<ReadReview> reads;
};

// What Run asks before the launcher starts: the files and other reads to approve, and the
// findings of the file that runs. Decided here, once; the page shows it as it is.
struct RunReview {
  // The review's state: "approved" when nothing needs approving, else "changed" when one of the
  // items changed, else "new".
  std::string state;
  // The files not approved; the file that runs has its findings in `findings` instead.
  std::vector<FileReview> files;
  std::vector<ReadReview> reads;
  // The findings of the file that runs, errors first.
  std::vector<LaunchFinding> findings;
  // Errors anywhere in the question: the dialog's default answer is then Cancel.
  std::size_t errors = 0;
  // Whether the user must answer before the launcher starts: something to approve, or errors.
  bool ask = false;
};

template <>
struct JsonRecord<RiskCheck> {
  static constexpr std::string_view name = "RiskCheck";
  static constexpr auto members = std::make_tuple(json_member("field", &RiskCheck::field),
                                                  json_member("reason", &RiskCheck::reason));
};

template <>
struct JsonRecord<FileReview> {
  static constexpr std::string_view name = "FileReview";
  static constexpr auto members = std::make_tuple(
      json_member("shared", &FileReview::shared), json_member("path", &FileReview::path),
      json_member("state", &FileReview::state, kReviewStates),
      json_member("current", &FileReview::current), json_member("previous", &FileReview::previous),
      json_member("fingerprint", &FileReview::fingerprint),
      json_member("lines", &FileReview::lines),
      json_member("linesLeftOut", &FileReview::lines_left_out),
      json_member("lineEndingsOnly", &FileReview::line_endings_only),
      json_member("findings", &FileReview::findings), json_member("checks", &FileReview::checks));
};

template <>
struct JsonRecord<ReadReview> {
  static constexpr std::string_view name = "ReadReview";
  static constexpr auto members = std::make_tuple(
      json_member("kind", &ReadReview::kind, kReadKinds), json_member("path", &ReadReview::path),
      json_member("state", &ReadReview::state, kReviewStates),
      json_member("fingerprint", &ReadReview::fingerprint),
      json_member("lines", &ReadReview::lines),
      json_member("linesLeftOut", &ReadReview::lines_left_out),
      json_member("binary", &ReadReview::binary),
      json_member("lineEndingsOnly", &ReadReview::line_endings_only));
};

template <>
struct JsonRecord<LaunchReview> {
  static constexpr std::string_view name = "LaunchReview";
  static constexpr auto members = std::make_tuple(
      json_member("state", &LaunchReview::state, kReviewStates),
      json_member("files", &LaunchReview::files), json_member("reads", &LaunchReview::reads));
};

template <>
struct JsonRecord<RunReview> {
  static constexpr std::string_view name = "RunReview";
  static constexpr auto members = std::make_tuple(
      json_member("state", &RunReview::state, kReviewStates),
      json_member("files", &RunReview::files), json_member("reads", &RunReview::reads),
      json_member("findings", &RunReview::findings), json_member("errors", &RunReview::errors),
      json_member("ask", &RunReview::ask));
};

// The command: both scopes' files of the name, as they are now beside what was approved, each
// with its own findings and checks, and the launch's other reads in the workspace not approved.
// A file the reader would cut, or a read that cannot be pinned, is refused with the reason.
std::expected<LaunchReview, std::string> review_launch(const LaunchRef& ref);

// What Run asks about a review of the launch whose file of scope `shared` runs.
RunReview run_review(LaunchReview review, bool shared);

}  // namespace pondrel
