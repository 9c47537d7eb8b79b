#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <tuple>
#include <vector>

#include "json/json.h"
#include "launch/launch_config.h"
#include "launch/launch_diff.h"
#include "launch/launch_ref.h"

// "Use this launch text" in the Runs dialog: a past run's launch text as the record its launch
// would hold again, and what that changes in the file as it is now, for the user to see before
// anything is written. The history keeps hidden values masked: each comes back from the launch
// as it is now, under the same key; one the launch no longer has cannot come back.

namespace pondrel {

struct LaunchFromRun {
  LaunchRef ref;
  LaunchConfig config;
  std::vector<LineChange> changes;  // from the file now to the text the config is written as
  std::uint32_t changes_left_out = 0;
  std::vector<std::string> lost_hidden;  // hidden keys left empty
};

template <>
struct JsonRecord<LaunchFromRun> {
  static constexpr std::string_view name = "LaunchFromRun";
  static constexpr auto members = std::make_tuple(
      json_member("ref", &LaunchFromRun::ref), json_member("config", &LaunchFromRun::config),
      json_member("changes", &LaunchFromRun::changes),
      json_member("changesLeftOut", &LaunchFromRun::changes_left_out),
      json_member("lostHidden", &LaunchFromRun::lost_hidden));
};

// The record a run's kept text reads as, with its hidden values from `now` (the launch's record
// as it is; an absent launch has none); the keys it could not fill, in order.
LaunchConfig restore_hidden_values(LaunchConfig from_run, const LaunchConfig* now,
                                   std::vector<std::string>& lost_hidden);

// The command: the run `run_id` of `workspace` as its launch would be again. Refused for a
// clean, a run in another workspace, one with no launch text or only the start of it.
std::expected<LaunchFromRun, std::string> launch_from_run(const std::string& workspace,
                                                          const std::string& run_id);

}  // namespace pondrel
