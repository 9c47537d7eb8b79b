#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "launch/launch_store.h"

// The launch list follows the disk: a launch file added, removed or renamed in either scope (a
// `git pull`, a hand copy, the agent) is seen without reopening the workspace, by waiting on the
// launch folders rather than asking on a timer.

namespace pondrel {

// How long a watch waits before it answers the same list; the page then asks again.
inline constexpr std::chrono::seconds kLaunchesWatchLimit{25};

// Answers the workspace's launch list once it differs from `listed`, or after `limit` (the same
// list then). Changes that come in a burst (a pull writing many files) are answered together.
std::expected<std::vector<LaunchListEntry>, std::string> watch_launches_within(
    const std::string& workspace, const std::vector<LaunchListEntry>& listed,
    std::chrono::steady_clock::duration limit);

// The command: watch_launches_within for kLaunchesWatchLimit.
std::expected<std::vector<LaunchListEntry>, std::string> watch_launches(
    const std::string& workspace, const std::vector<LaunchListEntry>& listed);

}  // namespace pondrel
