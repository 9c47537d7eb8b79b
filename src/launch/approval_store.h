#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launch/launch_ref.h"

// What the user let run. Launch files live in the workspace, which the launcher mounts writable
// into the agent's container: an agent could change a launch (a volume, a port, its own
// arguments) between two runs, or plant a file of the same name in the other scope. So each
// launch file, as this app last wrote it or the user last approved it, is kept outside every
// workspace, in a folder only its owner can read, and Run starts only when every file the
// launcher may read for the name is that approved text.

namespace pondrel {

// `~/.pondrel/approved-launches`: one file per launch, named by the SHA-256 of the launch's
// address, with the address on its first line and the approved text after it.
std::filesystem::path approvals_dir();

// The approved text of a launch, or nullopt when none was ever recorded.
std::optional<std::string> approved_text(const LaunchRef& ref);

// Records `text` as the launch's approved file.
std::expected<void, std::string> remember_approved(const LaunchRef& ref, std::string_view text);

// A deleted launch leaves no approved text (hidden values among it) behind.
void forget_approval(const LaunchRef& ref);

// After this app wrote `after` over `before` (nullopt: there was no file): a new file, or one
// that was approved, stays approved with its new text; a file changed behind the app's back
// stays unapproved, so the next Run still shows what changed.
void carry_approval(const LaunchRef& ref, const std::optional<std::string>& before,
                    std::string_view after);

// A rename or move: the approval goes with the file.
void move_approval(const LaunchRef& from, const LaunchRef& to);

// Approves the file as it is, provided it is still the one reviewed (`fingerprint`).
std::expected<void, std::string> approve_launch(const LaunchRef& ref,
                                                const std::string& fingerprint);

// The approved bytes (or listing) of another read of the workspace (launch_reads.h), by its
// path below the workspace; and recording them.
std::optional<std::string> approved_read_text(const std::string& workspace,
                                              std::string_view relative);
std::expected<void, std::string> remember_approved_read(const std::string& workspace,
                                                        std::string_view relative,
                                                        std::string_view text);

}  // namespace pondrel
