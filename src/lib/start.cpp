#include "lib/start.h"

#include "lib/app_state.h"
#include "lib/initial_workspace.h"
#include "shell/window_shell.h"

namespace pondrel {

int start(int argc, char** argv) {
  const AppState state(capture_initial_workspace(process_capture_inputs(argc, argv)));
  return run_window_shell(state, argc, argv);
}

}  // namespace pondrel
