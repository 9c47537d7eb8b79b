#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_ref.h"

// What Run pins: every file the launcher may read for a launch must still be, when it starts,
// the text the user approved (approval_store.h).

namespace pondrel {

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
    const LaunchRef& ref, const std::vector<std::string>& approve);

// Once the launcher started: the pins the user approved become the approved texts.
void record_pinned_approvals(const LaunchRef& ref, const std::vector<LaunchFilePin>& pins);

}  // namespace pondrel
