/*
 * Builds a text stamp from file sizes, change times and held locks, and blocks until it differs
 * from the caller's. The watch on the folders only says when to look again; the comparison of
 * stamps decides whether to answer. No state is kept between calls, so the caller must pass back
 * the stamp it last got.
 */
#include "run/run_watch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/change_watch.h"
#include "run/live_runs.h"
#include "run/run_history.h"
#include "run/run_logs.h"

namespace pondrel {

namespace {

// Bursts of changes closer than this are answered once.
constexpr std::chrono::milliseconds kSettle{200};

// Size and time of change, or "-" for no file.
std::string file_stamp(const std::optional<std::filesystem::path>& path) {
  if (!path) {
    return "-";
  }
  // The error_code overloads do not throw, so a file removed between the two calls reads as "-",
  // like one that never existed.
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec) {
    return "-";
  }
  const auto changed = std::filesystem::last_write_time(*path, ec);
  if (ec) {
    return "-";
  }
  return std::to_string(size) + ":" + std::to_string(changed.time_since_epoch().count());
}

std::vector<std::filesystem::path> watched_folders(const std::optional<std::string>& run_id) {
  std::vector<std::filesystem::path> folders;
  if (const auto history = run_history_path()) {
    folders.push_back(history->parent_path());
  }
  if (const auto live = live_runs_folder()) {
    folders.push_back(*live);
  }
  if (run_id) {
    if (const auto log = run_log_path(*run_id)) {
      folders.push_back(log->parent_path());
    }
  }
  return folders;
}

}  // namespace

// For example, a 120-byte history changed at tick 5, run "a" live and no log for the asked run
// give "h120:5 la, o-".
std::string runs_stamp(const std::optional<std::string>& run_id) {
  std::string stamp = "h";
  stamp += file_stamp(run_history_path());
  // Only held locks count: a lock let go is a run's end even when it recorded none.
  stamp += " l";
  for (const auto& [id, liveness] : probe_live_runs()) {
    if (liveness == RunLiveness::live) {
      stamp += id;
      stamp += ',';
    }
  }
  if (run_id) {
    stamp += " o";
    stamp += file_stamp(run_log_path(*run_id));
  }
  return stamp;
}

std::expected<std::string, std::string> watch_runs_within(
    const std::string& stamp, const std::optional<std::string>& run_id,
    std::chrono::steady_clock::duration limit) {
  // Fixed once, so that changes which leave the stamp as it was cannot prolong the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto folders = watched_folders(run_id);
  // Opened before the first look: what changes after it wakes the wait.
  auto watch = platform::ChangeWatch::open(folders);
  if (!watch) {
    return std::unexpected("Cannot watch the runs: " + watch.error().text);
  }
  while (true) {
    // Looked at before waiting: a caller whose stamp is already old is answered at once.
    std::string now = runs_stamp(run_id);
    if (now != stamp) {
      return now;
    }
    const auto outcome = watch->wait(deadline);
    if (!outcome) {
      return std::unexpected("Cannot watch the runs: " + outcome.error().text);
    }
    if (*outcome != platform::ChangeWatch::Outcome::changed) {
      return now;
    }
    // The next stamp is taken after this pause and so covers the whole burst. With 50 ms left the
    // pause is 50 ms, not 200, and one more look follows.
    std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + kSettle));
  }
}

std::expected<std::string, std::string> watch_runs(const std::string& stamp,
                                                   const std::optional<std::string>& run_id) {
  return watch_runs_within(stamp, run_id, kRunsWatchLimit);
}

}  // namespace pondrel
