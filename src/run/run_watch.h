#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

// The Runs view learns of changes by waiting on them, not by asking on a timer: a stamp stands
// for the state of the run history, the runs marked live and one run's output log, and a watch
// answers as soon as the stamp differs from the one the page last saw.

namespace pondrel {

// How long a watch waits before it answers with the same stamp; the page then asks again.
inline constexpr std::chrono::seconds kRunsWatchLimit{25};

// The stamp now; `run_id` adds that run's log (a bad id adds nothing).
std::string runs_stamp(const std::optional<std::string>& run_id);

// Answers the stamp once it differs from `stamp`, or after `limit` (the same stamp then). Changes
// that come in a burst (a log being written) are answered together.
std::expected<std::string, std::string> watch_runs_within(
    const std::string& stamp, const std::optional<std::string>& run_id,
    std::chrono::steady_clock::duration limit);

// The command: watch_runs_within for kRunsWatchLimit.
std::expected<std::string, std::string> watch_runs(const std::string& stamp,
                                                   const std::optional<std::string>& run_id);

}  // namespace pondrel
