#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launch/launch_config.h"
#include "lib/json.h"

// What the user let run. Launch files live in the workspace, which the launcher mounts writable
// into the agent's container: an agent could change a launch (a volume, a port, its own
// arguments) between two runs. So each launch's file, as this app last wrote it or the user last
// approved it, is kept outside every workspace, in a folder only its owner can read, and Run
// compares the file with it first.

namespace pondrel {

// `~/.pondrel/approved-launches`: one file per launch, the launch's address on its first line
// and the approved text after it.
std::filesystem::path approvals_dir();

struct LaunchReview {
  // "approved": the file is what was approved; "changed": it differs; "new": never approved.
  std::string state;
  LaunchConfig current;
  std::optional<LaunchConfig> previous;  // the approved record, for "changed"
  std::string fingerprint;               // of the file reviewed; approve_launch pins it
};

void to_json(Json& out, const LaunchReview& review);

// The approved text of a launch, or nullopt when none was ever recorded.
std::optional<std::string> approved_text(const std::string& workspace, std::string_view name,
                                         bool shared);

// Records `text` as the launch's approved file.
std::expected<void, std::string> remember_approved(const std::string& workspace,
                                                   std::string_view name, bool shared,
                                                   std::string_view text);

// After this app wrote `after` over `before` (nullopt: there was no file): a new file, or one
// that was approved, stays approved with its new text; a file changed behind the app's back
// stays unapproved, so the next Run still shows what changed.
void carry_approval(const std::string& workspace, std::string_view name, bool shared,
                    const std::optional<std::string>& before, std::string_view after);

// A rename or move: the approval goes with the file.
void move_approval(const std::string& workspace, std::string_view from_name, bool from_shared,
                   std::string_view to_name, bool to_shared);

// The two commands.
std::expected<LaunchReview, std::string> review_launch(const std::string& workspace,
                                                       const std::string& name, bool shared);
// Approves the file as it is, provided it is still the one reviewed (`fingerprint`).
std::expected<void, std::string> approve_launch(const std::string& workspace,
                                                const std::string& name, bool shared,
                                                const std::string& fingerprint);

}  // namespace pondrel
