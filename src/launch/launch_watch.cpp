#include "launch/launch_watch.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <thread>

#include "launch/launch_paths.h"
#include "platform/change_watch.h"

namespace pondrel {

namespace {

// Bursts of changes closer than this are answered once.
constexpr std::chrono::milliseconds kSettle{200};

}  // namespace

std::expected<std::vector<LaunchListEntry>, std::string> watch_launches_within(
    const std::string& workspace, const std::vector<LaunchListEntry>& listed,
    std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::array folders = {launch_dir(workspace, false), launch_dir(workspace, true)};
  while (true) {
    // Opened before each look, so that a change after it wakes the wait; opened anew each time,
    // so that a launch folder made meanwhile (watched through its parent) is watched itself.
    auto watch = platform::ChangeWatch::open(folders);
    if (!watch) {
      return std::unexpected("Cannot follow the launches of " + workspace + ": " +
                             watch.error().text);
    }
    auto now = list_launches(workspace);
    if (!now || *now != listed) {
      return now;
    }
    const auto outcome = watch->wait(deadline);
    if (!outcome) {
      return std::unexpected("Cannot follow the launches of " + workspace + ": " +
                             outcome.error().text);
    }
    if (*outcome != platform::ChangeWatch::Outcome::changed) {
      return now;
    }
    // A change anywhere in the workspace may wake a watch on it (no launch folder yet): at most
    // one look per settle.
    std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + kSettle));
  }
}

std::expected<std::vector<LaunchListEntry>, std::string> watch_launches(
    const std::string& workspace, const std::vector<LaunchListEntry>& listed) {
  return watch_launches_within(workspace, listed, kLaunchesWatchLimit);
}

}  // namespace pondrel
