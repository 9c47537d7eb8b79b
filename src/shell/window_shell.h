#pragma once

#include "lib/app_state.h"

namespace pondrel {

// Opens the main window on the page and runs the event loop until it closes; the exit status.
int run_window_shell(const AppState& state, int argc, char** argv);

}  // namespace pondrel
