#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

// What a run changed in its workspace's git work tree. The terminal script records where the
// work tree stands (its HEAD and `git status`) right before the launcher starts and again after
// it exits, in `<run id>.start` and `<run id>.end` of `run-changes/` beside the run history
// (owner-only, never in the workspace); run_changes compares the two. Git runs as run_git runs
// it: the repository starts no program.

namespace pondrel {

// Where the work tree stands at one moment.
struct WorkTreeStanding {
  bool work_tree = false;  // false: the workspace is in no git work tree
  std::string prefix;      // the workspace below the work tree's top: "" or ending in "/"
  std::string head;        // the commit's hash; empty before the first commit
  // `git status` by path from the top: its two-letter code ("??" untracked).
  std::map<std::string, std::string, std::less<>> status;
  bool cut = false;  // git had more to say than is kept
};

// A standing as the script writes it; an error says what git did instead (missing, too slow).
std::expected<WorkTreeStanding, std::string> parse_standing(std::string_view text);

// The workspace's standing now, asked through run_git.
std::expected<WorkTreeStanding, std::string> current_standing(const std::string& workspace);

inline constexpr std::array<std::string_view, 4> kChangeKinds = {"added", "modified", "deleted",
                                                                 "renamed"};

struct RunCommit {
  std::string hash;
  std::string subject;
  bool operator==(const RunCommit&) const = default;
};

struct RunFileChange {
  std::string path;  // relative to the workspace
  std::string kind;  // one of kChangeKinds
  std::string from;  // a rename's old path; empty otherwise
  // Already changed when the run started and changed the same way at its end: whether the run
  // changed it again cannot be told.
  bool before = false;
  bool operator==(const RunFileChange&) const = default;
};

// At most this many commits and files are listed; the rest are counted.
inline constexpr std::size_t kListedCommits = 200;
inline constexpr std::size_t kListedFiles = 1000;

struct RunChanges {
  std::string reason;  // why nothing is listed; empty when the lists say what changed
  std::string note;    // what the lists stand for when not the run from start to end
  std::vector<RunCommit> commits;
  std::uint32_t more_commits = 0;
  std::vector<RunFileChange> files;
  std::uint32_t more_files = 0;
};

template <>
struct JsonRecord<RunCommit> {
  static constexpr std::string_view name = "RunCommit";
  static constexpr auto members = std::make_tuple(json_member("hash", &RunCommit::hash),
                                                  json_member("subject", &RunCommit::subject));
};

template <>
struct JsonRecord<RunFileChange> {
  static constexpr std::string_view name = "RunFileChange";
  static constexpr auto members = std::make_tuple(
      json_member("path", &RunFileChange::path),
      json_member("kind", &RunFileChange::kind, kChangeKinds),
      json_member("from", &RunFileChange::from), json_member("before", &RunFileChange::before));
};

template <>
struct JsonRecord<RunChanges> {
  static constexpr std::string_view name = "RunChanges";
  static constexpr auto members = std::make_tuple(
      json_member("reason", &RunChanges::reason), json_member("note", &RunChanges::note),
      json_member("commits", &RunChanges::commits),
      json_member("moreCommits", &RunChanges::more_commits),
      json_member("files", &RunChanges::files), json_member("moreFiles", &RunChanges::more_files));
};

// The commits made and the files changed from `start` to `end`, paths as git gives them (bytes,
// relative to the workspace; files outside it are left out).
std::expected<RunChanges, std::string> changes_between(const std::string& workspace,
                                                       const WorkTreeStanding& start,
                                                       const WorkTreeStanding& end);

// Makes the folder (0700, no link followed) and answers its absolute path for the script; the
// files of runs that have left the history go.
std::expected<std::filesystem::path, std::string> prepare_run_changes();

// Script text defining `pondrel_standing start|end`, which records the workspace's standing in
// the folder. Git runs as safe_git says, each run under `timeout` and cut by `head -c`.
std::string run_changes_shell(std::string_view id, const std::filesystem::path& workspace,
                              const std::filesystem::path& folder);

// The command: what the run changed, or the reason it cannot be said.
std::expected<RunChanges, std::string> run_changes(const std::string& run_id);

// The command: opens a file run_changes reports for the run in the desktop's text editor, if it
// is a regular file reached inside the workspace without a link.
std::expected<void, std::string> open_run_change(const std::string& run_id,
                                                 const std::string& path);

}  // namespace pondrel
