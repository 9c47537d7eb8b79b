#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_pins.h"
#include "launch/launch_ref.h"
#include "launch/launch_review.h"

// Files the user approved in a review count as approved only once the terminal script checked
// them and started the launcher. Until then they wait here, one file per run in a folder beside
// the run history, owner-only (the texts hold hidden values), and the script's "started" record
// settles them.

namespace pondrel {

// A pending approval is dropped this long after its run began, started or not.
inline constexpr std::uint32_t kPendingApprovalSeconds = 24 * 60 * 60;

// Keeps the pins the user approved (`approve` set) for the run `run_id`; nothing when none is.
std::expected<void, std::string> keep_pending_approvals(std::string_view run_id,
                                                        const LaunchRef& ref,
                                                        const std::vector<LaunchFilePin>& pins);

// Drops the run's pending approvals: its terminal never ran the script.
void drop_pending_approvals(std::string_view run_id);

// Records the pending approvals of every run whose launcher started, and drops those of runs
// that ended without starting it or are too old. Called before approvals are consulted.
void settle_pending_approvals();

// The review command: what is approved once the runs that started have settled.
std::expected<LaunchReview, std::string> review_settled_launch(const LaunchRef& ref);

}  // namespace pondrel
