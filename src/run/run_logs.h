#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "launch/launch_record.h"
#include "run/run_output.h"

// What a run's launcher printed, as its terminal script records it with util-linux `script`:
// `pondrel/runs/<id>.log` in the state folder, the folder and the files the owner's alone. A log
// grows while its run is live; once it has ended, one longer than the limit keeps its first and
// last halves with a line between saying how much went, and only the newest logs are kept.

namespace pondrel {

// `<state>/pondrel/runs/<id>.log`; nullopt without a state folder or for a bad id.
std::optional<std::filesystem::path> run_log_path(std::string_view id);

struct RunLogLimits {
  std::uint64_t per_run = std::uint64_t{16} * 1024 * 1024;
  std::size_t count = 100;
  std::uint64_t total = std::uint64_t{512} * 1024 * 1024;
};

// Where a cut log's kept start ends, the line saying what went begins so.
inline constexpr std::string_view kLogCutMarker = "\n[The middle of this output was cut here: ";

// Makes the folder (0700; a link there is refused) and the run's empty log (0600, created
// exclusively) and answers the log's absolute path, for the terminal script to write.
std::expected<std::filesystem::path, std::string> prepare_run_log(std::string_view id);

// Cuts the log `name` of the open folder when it is longer than `per_run`: its first and last
// `per_run / 2` bytes (the last from a line's start where there is one) stay, replaced at once.
// True when it was cut.
std::expected<bool, std::string> cut_run_log(int folder_fd, std::string_view name,
                                             std::uint64_t per_run);

// Removes the logs whose run has left the history, cuts those of ended runs to `per_run`, then
// keeps the newest `count` within `total` bytes. A live run's log is neither cut nor removed.
// Nothing goes while the history cannot be read.
void trim_run_logs(const RunLogLimits& limits = {});

// The run's hidden values as it starts, held in memory only, for masking its output.
void remember_hidden_values(std::string_view id, const std::vector<EnvVar>& env);

// A read of a run's log from `from` on, rendered for the window (run_output.h). `text` holds
// whole lines only, but for a line longer than a read; the unfinished last line of a live run
// comes as `pending`, shown after the text and replaced by the next read, which starts at
// `offset`. An offset past the end (the log was cut meanwhile) reads from the start: `from` says
// where `text` starts. `cut`: the log's middle was cut out.
struct RunLogRead {
  bool kept = false;  // false: no output was kept for the run
  std::vector<OutputSpan> text;
  std::vector<OutputSpan> pending;
  std::uint64_t from = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool live = false;
  bool cut = false;
};

template <>
struct JsonRecord<RunLogRead> {
  static constexpr std::string_view name = "RunLogRead";
  static constexpr auto members = std::make_tuple(
      json_member("kept", &RunLogRead::kept), json_member("text", &RunLogRead::text),
      json_member("pending", &RunLogRead::pending), json_member("from", &RunLogRead::from),
      json_member("offset", &RunLogRead::offset), json_member("size", &RunLogRead::size),
      json_member("live", &RunLogRead::live), json_member("cut", &RunLogRead::cut));
};

// What one read answers at most; the window asks again for more.
inline constexpr std::size_t kLogReadLimit = std::size_t{1024} * 1024;

// Reads the open log from `offset`: `live` says whether more may still be written, `hidden` are
// the values masked. The line `script` starts its log with, which repeats the command, is left
// out.
std::expected<RunLogRead, std::string> read_log_at(int fd, std::uint64_t offset, bool live,
                                                   const std::vector<std::string>& hidden,
                                                   std::uint64_t per_run = RunLogLimits{}.per_run,
                                                   std::size_t limit = kLogReadLimit);

// The command: the run's log from `offset` (bytes), its hidden values masked: those the run
// started with while this process runs, and those of its launch file as approved and as it is
// now. The log of an ended run is cut to its limit first.
std::expected<RunLogRead, std::string> read_run_log(const std::string& id, std::uint64_t offset);

inline constexpr std::string_view kNoOutputKept = "No output was kept for this run";
// The log of a run whose terminal script found no `script` to record with.
inline constexpr std::string_view kNoScriptMessage =
    "No output was kept: util-linux `script` was not found.";

// The command: opens the run's log with the desktop's default application for plain text.
std::expected<void, std::string> open_run_log(const std::string& id);

}  // namespace pondrel
