#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "platform/unique_fd.h"
#include "run/live_runs.h"

// Each Run, Rebuild and Clear Cache leaves a line in `runs.jsonl` in the app's state folder:
// one record when it starts and, from the terminal script or the clean, one when it ends. The
// file is the owner's alone; the last kKeptRuns runs are kept.

namespace pondrel {

// Seconds since the epoch, as the history's records keep time.
std::uint32_t now_seconds();

// A run id as the history writes it: 16 lower-case hex digits.
bool is_run_id(std::string_view id);

inline constexpr std::size_t kKeptRuns = 500;
// A launch text or command line longer than this is kept cut (and said to be).
inline constexpr std::size_t kMaxStoredText = std::size_t{16} * 1024;
// Reading takes at most the file's last this many bytes, and skips lines longer than the next.
inline constexpr std::size_t kMaxHistoryRead = std::size_t{16} * 1024 * 1024;
inline constexpr std::size_t kMaxHistoryLine = std::size_t{256} * 1024;

inline constexpr std::array<std::string_view, 2> kRunKinds = {"run", "clean"};
inline constexpr std::array<std::string_view, 3> kRunScopes = {"local", "shared", ""};
// "ended" with exit status 0, "failed" with another; "refused", "unstarted" and "lost" as the
// outcomes.
inline constexpr std::array<std::string_view, 6> kRunStates = {"running", "ended",     "failed",
                                                               "refused", "unstarted", "lost"};

// A run as it starts. Times are seconds since the epoch.
struct RunRecord {
  std::string id;  // 16 hex digits
  std::string kind;
  std::uint32_t time = 0;
  std::string workspace;
  std::string launch;  // empty for a clean
  std::string scope;   // the launch file's: "local" or "shared"; empty for a clean
  bool rebuild = false;
  bool global = false;  // a clean of every workspace
  std::string terminal;
  std::string sha256;   // of the launch file the launcher was to read
  std::string command;  // the exact command line, as the terminal script runs it
  bool command_cut = false;
  // That launch file's text, hidden values masked; list_runs leaves it out (read_run_text
  // answers it), as 500 of them are a megabyte the list never draws.
  std::string text;
  bool text_cut = false;
  bool operator==(const RunRecord&) const = default;
};

// "exited": the launcher (or clean) ran and ended; "refused": the terminal script found the
// launch file changed and started nothing; "unstarted": the terminal or the clean could not be
// started; "lost": the script and launcher are gone without saying how the launcher ended.
inline constexpr std::array<std::string_view, 4> kRunOutcomes = {"exited", "refused", "unstarted",
                                                                 "lost"};

// How it ended: the exit status (128 + N for signal N, as the shell gives it).
struct RunEnd {
  std::string id;
  std::uint32_t exit = 0;
  std::uint32_t end = 0;
  std::string outcome = "exited";
  bool operator==(const RunEnd&) const = default;
};

// The terminal script's word that its checks passed and the launcher starts now.
struct RunStarted {
  std::string id;
  std::uint32_t started = 0;
  bool operator==(const RunStarted&) const = default;
};

// A run whose terminal gave no word (started, refused or ended) this long after the run began
// never ran its script: some terminals hand the script to a server and exit at once.
inline constexpr std::uint32_t kRunStartGraceSeconds = 120;

// What the desktop's notice says when a run of a launch ends: "web ended", "web failed with
// status 3", "web ended – no status".
struct RunNotice {
  std::string title;
  std::string body;
  bool operator==(const RunNotice&) const = default;
};

// One run as the window lists it.
struct RunEntry {
  RunRecord run;
  std::string state;  // one of kRunStates
  std::optional<std::uint32_t> exit_status;
  std::optional<std::uint32_t> end_time;
  std::optional<RunNotice> end_notice;  // a run of a launch that has ended
  bool has_text = false;                // the start record holds a launch text
  bool operator==(const RunEntry&) const = default;
};

template <>
struct JsonRecord<RunRecord> {
  static constexpr std::string_view name = "RunRecord";
  static constexpr auto members = std::make_tuple(
      json_member("id", &RunRecord::id), json_member("kind", &RunRecord::kind, kRunKinds),
      json_member("time", &RunRecord::time), json_member("workspace", &RunRecord::workspace),
      json_member("launch", &RunRecord::launch, Presence::defaulted),
      json_member("scope", &RunRecord::scope, kRunScopes),
      json_member("rebuild", &RunRecord::rebuild, Presence::defaulted),
      json_member("global", &RunRecord::global, Presence::defaulted),
      json_member("terminal", &RunRecord::terminal, Presence::defaulted),
      json_member("sha256", &RunRecord::sha256, Presence::defaulted),
      json_member("command", &RunRecord::command, Presence::defaulted),
      json_member("commandCut", &RunRecord::command_cut, Presence::defaulted),
      json_member("text", &RunRecord::text, Presence::when_not_empty),
      json_member("textCut", &RunRecord::text_cut, Presence::defaulted));
};

template <>
struct JsonRecord<RunEnd> {
  static constexpr std::string_view name = "RunEnd";
  static constexpr auto members = std::make_tuple(
      json_member("id", &RunEnd::id), json_member("exit", &RunEnd::exit),
      json_member("end", &RunEnd::end), json_member("outcome", &RunEnd::outcome, kRunOutcomes));
};

template <>
struct JsonRecord<RunStarted> {
  static constexpr std::string_view name = "RunStarted";
  static constexpr auto members = std::make_tuple(json_member("id", &RunStarted::id),
                                                  json_member("started", &RunStarted::started));
};

template <>
struct JsonRecord<RunNotice> {
  static constexpr std::string_view name = "RunNotice";
  static constexpr auto members = std::make_tuple(json_member("title", &RunNotice::title),
                                                  json_member("body", &RunNotice::body));
};

template <>
struct JsonRecord<RunEntry> {
  static constexpr std::string_view name = "RunEntry";
  static constexpr auto members = std::make_tuple(
      json_member("run", &RunEntry::run), json_member("state", &RunEntry::state, kRunStates),
      json_member("exitStatus", &RunEntry::exit_status),
      json_member("endTime", &RunEntry::end_time), json_member("endNotice", &RunEntry::end_notice),
      json_member("hasText", &RunEntry::has_text));
};

// `pondrel/runs.jsonl` in the state folder (platform::state_dir); nullopt without one.
std::optional<std::filesystem::path> run_history_path();

// A start record for now with a new id; `text` is masked and cut, `command` cut.
RunRecord new_run_record(std::string kind, std::string workspace, std::string command);
void set_run_text(RunRecord& record, std::string_view launch_text);

// One line of the file, line feed included.
std::string run_record_line(const RunRecord& record);
std::string run_end_line(const RunEnd& end);

// The file's text with only the records of the newest `keep` runs, damaged lines dropped; the
// text unchanged when nothing goes.
std::string trim_run_history(std::string_view text, std::size_t keep);

// The notice for a run of a launch that ended, exited or lost; nullopt for a clean and for a run
// that is running or never started.
std::optional<RunNotice> run_end_notice(const RunEntry& entry);

// The runs in `text` started in `workspace`, newest first, each with how it ended. A run without
// an end is "running" while its lock is held (`live`, asked before `text` was read) and "lost"
// once it is free again; one whose lock was never taken that neither started its launcher nor
// ended kRunStartGraceSeconds before `now` is "unstarted".
std::vector<RunEntry> merge_run_history(std::string_view text, std::string_view workspace,
                                        std::uint32_t now, const RunLivenessMap& live = {});

// What the history says of one run's launcher so far.
struct RunProgress {
  bool started = false;
  bool ended = false;
};
// Every run of `text` by id.
std::map<std::string, RunProgress, std::less<>> run_progress(std::string_view text);
// The same, of the history file (empty without one).
std::expected<std::map<std::string, RunProgress, std::less<>>, std::string> read_run_progress();

// The owner-only folder `name` beside the history (the history's folder made as
// prepare_run_history does, neither reached through a link), for what is kept with the runs.
std::expected<platform::UniqueFd, std::string> open_run_files_folder(std::string_view name);

// Makes the state folder (0700; a link there is refused) and answers the file's absolute path,
// for the terminal script to append the end record to.
std::expected<std::filesystem::path, std::string> prepare_run_history();

// Appends a start record, then keeps the newest kKeptRuns runs.
std::expected<void, std::string> record_run_start(const RunRecord& record);
// Appends an end record for now.
std::expected<void, std::string> record_run_end(std::string_view id, std::uint32_t exit,
                                                std::string_view outcome);

// The shell text of the terminal script that appends its records: a function
// `pondrel_run_ended STATUS exited|refused` for the end, and `pondrel_run_started` for the word
// that the checks passed and the launcher starts. Only the id (hex digits), the file's path
// (quoted), the status and the time (numbers) reach the lines written; nothing of the launch
// does.
std::string run_end_shell(std::string_view id, const std::filesystem::path& history);

// The start records of every run in the history, oldest first.
std::expected<std::vector<RunRecord>, std::string> read_run_records();

// The most runs one page lists.
inline constexpr std::size_t kMaxRunPage = 1000;

// The newest runs of a workspace, and whether it has older ones.
struct RunPage {
  std::vector<RunEntry> runs;
  bool more = false;
  bool operator==(const RunPage&) const = default;
};

template <>
struct JsonRecord<RunPage> {
  static constexpr std::string_view name = "RunPage";
  static constexpr auto members =
      std::make_tuple(json_member("runs", &RunPage::runs), json_member("more", &RunPage::more));
};

// The command: the workspace's newest `limit` runs (at most kMaxRunPage), newest first, without
// their launch texts; the file is read from its end, only as far as the page and the runs with
// a lock file need. A run found lost gets its end record ("lost") here, and the files of ended
// runs are removed.
std::expected<RunPage, std::string> list_run_page(const std::string& workspace,
                                                  std::uint32_t limit);
// The same for the backend's own questions (which run is live, whose containers these are):
// the newest kMaxRunPage.
std::expected<std::vector<RunEntry>, std::string> list_runs(const std::string& workspace);

// The run `id` as list_runs lists it, its launch text kept; nullopt when the history has no such
// run.
std::expected<std::optional<RunEntry>, std::string> find_run(std::string_view id);

// The command: the run's launch text as kept (masked, maybe cut); an error when the history has
// no such run.
std::expected<std::string, std::string> read_run_text(const std::string& run_id);

}  // namespace pondrel
