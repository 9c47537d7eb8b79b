#pragma once

#include <span>
#include <string>

#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"

namespace pondrel {

// A folder named on the command line, for a window already running in this session: made
// absolute, and why this start could not open it ("" when it could).
struct HandOver {
  std::string folder;
  std::string problem;
};

// Opens the main window on the page, which calls `commands`, and runs the event loop until it
// closes; the exit status. When the app already runs in this session, its window is raised
// instead and is handed `hand_over.folder` when that is not empty (it opens the folder, or says
// why not); the status is then 1 when `hand_over.problem` says this start could not open it.
int run_window_shell(const AppState& state, std::span<const Command> commands,
                     const HandOver& hand_over);

}  // namespace pondrel
