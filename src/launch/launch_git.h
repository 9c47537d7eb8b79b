#pragma once

#include <expected>
#include <string>

// Hidden values are kept in local launch files, which the app's `.gitignore` keeps out of git. A
// repository can undo that (a tracked local launch, or a `.gitignore` of its own making), so git
// itself is asked before a hidden value is written there.
namespace pondrel {

// Refuses, saying why and how to fix it, when git tracks the local launch file or would take it
// into a commit; passes without git or outside a work tree. Asked after the local folder and its
// `.gitignore` exist, right before a hidden value is written.
std::expected<void, std::string> check_hidden_values_stay_out_of_git(const std::string& workspace,
                                                                     const std::string& name);

// The command: false when git tracks the local launch file or would take it, so the page does
// not call it gitignored. Where the app's `.gitignore` is not written yet (the first save writes
// it), only a tracked file counts.
std::expected<bool, std::string> local_launch_ignored(const std::string& workspace,
                                                      const std::string& name);

}  // namespace pondrel
