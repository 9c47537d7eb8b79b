#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "launch/launch_checks.h"
#include "launch/launch_config.h"
#include "launch/launch_reads.h"

// What the user let run. Launch files live in the workspace, which the launcher mounts writable
// into the agent's container: an agent could change a launch (a volume, a port, its own
// arguments) between two runs, or plant a file of the same name in the other scope. So each
// launch file, as this app last wrote it or the user last approved it, is kept outside every
// workspace, in a folder only its owner can read, and Run starts only when every file the
// launcher may read for the name is that approved text.

namespace pondrel {

// `~/.pondrel/approved-launches`: one file per launch, named by the SHA-256 of the launch's
// address, with the address on its first line and the approved text after it.
std::filesystem::path approvals_dir();

// One changed line of a launch file: old beside new (null where the other side has a line that
// is not there). `hidden` marks a line carrying a hidden value, which the window masks.
struct LineChange {
  std::optional<std::string> before;
  std::optional<std::string> after;
  bool hidden = false;
  bool operator==(const LineChange&) const = default;
};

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

template <>
struct JsonRecord<RiskCheck> {
  static constexpr std::string_view name = "RiskCheck";
  static constexpr auto members = std::make_tuple(json_member("field", &RiskCheck::field),
                                                  json_member("reason", &RiskCheck::reason));
};

template <>
struct JsonRecord<LineChange> {
  static constexpr std::string_view name = "LineChange";
  static constexpr auto members = std::make_tuple(json_member("before", &LineChange::before),
                                                  json_member("after", &LineChange::after),
                                                  json_member("hidden", &LineChange::hidden));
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

// The changed lines between an approved text and the current one (nullopt: never approved).
// Lines of an env setting whose variable is hidden on either side are marked `hidden`.
std::vector<LineChange> changed_lines(const std::optional<std::string>& before,
                                      std::string_view after, std::size_t* left_out = nullptr);

// A launch file's text with the value of every hidden variable replaced by kMaskedValue, for
// keeping where no secret belongs.
inline constexpr std::string_view kMaskedValue = "(hidden)";
std::string masked_launch_text(std::string_view text);

// The approved text of a launch, or nullopt when none was ever recorded.
std::optional<std::string> approved_text(const std::string& workspace, std::string_view name,
                                         bool shared);

// Records `text` as the launch's approved file.
std::expected<void, std::string> remember_approved(const std::string& workspace,
                                                   std::string_view name, bool shared,
                                                   std::string_view text);

// A deleted launch leaves no approved text (hidden values among it) behind.
void forget_approval(const std::string& workspace, std::string_view name, bool shared);

// After this app wrote `after` over `before` (nullopt: there was no file): a new file, or one
// that was approved, stays approved with its new text; a file changed behind the app's back
// stays unapproved, so the next Run still shows what changed.
void carry_approval(const std::string& workspace, std::string_view name, bool shared,
                    const std::optional<std::string>& before, std::string_view after);

// A rename or move: the approval goes with the file.
void move_approval(const std::string& workspace, std::string_view from_name, bool from_shared,
                   std::string_view to_name, bool to_shared);

// The command: both scopes' files of the name, as they are now beside what was approved, each
// with its own findings and checks, and the launch's other reads in the workspace not approved.
// A file the reader would cut, or a read that cannot be pinned, is refused with the reason.
std::expected<LaunchReview, std::string> review_launch(const std::string& workspace,
                                                       const std::string& name, bool shared);

// Approves the file as it is, provided it is still the one reviewed (`fingerprint`).
std::expected<void, std::string> approve_launch(const std::string& workspace,
                                                const std::string& name, bool shared,
                                                const std::string& fingerprint);

// What a pin holds: one regular file's bytes, or a folder's listing.
enum class PinKind { file, listing };

// What one launch file, or another read (launch_reads.h), must still be when the launcher
// starts: the SHA-256 of its bytes or listing, or nullopt when there must be nothing there.
struct LaunchFilePin {
  PinKind kind = PinKind::file;
  bool shared = false;
  std::filesystem::path path;
  std::optional<std::string> sha256;
  // The text that SHA-256 is of.
  std::optional<std::string> text;
  // The user approved it just now: recorded once the launcher has started.
  bool approve = false;
};

// Before a run: every file of the name, and every other read, must be approved, or have one of
// the `approve` fingerprints (what the user approved in the review just now); otherwise
// kNeedsReview. The launch files' pins come first, local then shared.
inline constexpr std::string_view kNeedsReview =
    "This launch changed since it was reviewed; review it again before running";
std::expected<std::vector<LaunchFilePin>, std::string> pin_launch_files(
    const std::string& workspace, const std::string& name, const std::vector<std::string>& approve);

// Once the launcher started: the pins the user approved become the approved texts.
void record_pinned_approvals(const std::string& workspace, const std::string& name,
                             const std::vector<LaunchFilePin>& pins);

}  // namespace pondrel
