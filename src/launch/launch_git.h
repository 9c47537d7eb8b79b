#pragma once

#include <expected>
#include <string>

#include "launch/launch_ref.h"

// Hidden values are kept in local launch files, which the app's `.gitignore` keeps out of git. A
// repository can undo that (a tracked local launch, or a `.gitignore` of its own making), so git
// itself is asked before a hidden value is written there.
namespace pondrel {

// Refuses, saying why and how to fix it, when git tracks the launch's local file (whatever the
// scope `ref` names: the file its hidden values go to) or would take it into a commit; passes
// without git or outside a work tree. Asked after the local folder and its `.gitignore` exist,
// right before a hidden value is written.
std::expected<void, std::string> check_hidden_values_stay_out_of_git(const LaunchRef& ref);

// The command: false when git tracks the local launch file or would take it, so the page does
// not call it gitignored. Where the app's `.gitignore` is not written yet (the first save writes
// it), only a tracked file counts. A shared launch is meant to be committed: true, nothing to
// warn about.
std::expected<bool, std::string> local_launch_ignored(const LaunchRef& ref);

}  // namespace pondrel
