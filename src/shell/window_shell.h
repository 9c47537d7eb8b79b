#pragma once

#include <span>
#include <string>

#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"

namespace pondrel {

// Opens the main window on the page, which calls `commands`, and runs the event loop until it
// closes; the exit status. When the app already runs in this session, its window is raised instead
// and opens `hand_over` when that is not empty.
int run_window_shell(const AppState& state, std::span<const Command> commands,
                     const std::string& hand_over);

}  // namespace pondrel
