#include "app/start.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_options.h"
#include "app/command_table.h"
#include "app/initial_workspace.h"
#include "dispatch/app_state.h"
#include "platform/paths.h"
#include "shell/window_shell.h"

namespace pondrel {

int start(int argc, char** argv) {
  const AppOptions options = parse_app_options(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.action) {
    case AppAction::help:
      (void)std::fputs(usage_text().c_str(), stdout);
      return 0;
    case AppAction::version:
      (void)std::fputs(version_text().c_str(), stdout);
      return 0;
    case AppAction::usage_error:
      (void)std::fprintf(stderr, "pondrel-ui: %s\nTry 'pondrel-ui --help' for more information.\n",
                         options.error.c_str());
      return 2;
    case AppAction::run:
      break;
  }

  const CaptureResult capture =
      capture_initial_workspace(process_capture_inputs(options.workspace));
  if (!capture.problem.empty()) {
    (void)std::fprintf(stderr, "pondrel-ui: %s\n", capture.problem.c_str());
  }
  // A running window is handed only a folder named on the command line, made absolute here
  // since that process has another working folder; one refused here is handed over too, so that
  // the window the user looks at says why it did not open.
  HandOver hand_over;
  if (options.workspace) {
    hand_over.problem = capture.problem;
    if (!options.workspace->empty()) {
      std::filesystem::path folder(*options.workspace);
      if (const auto cwd = platform::current_dir(); cwd && folder.is_relative()) {
        folder = *cwd / folder;
      }
      hand_over.folder = folder.string();
    }
  }
  const AppState state(capture.workspace, capture.problem);
  return run_window_shell(state, command_table(), hand_over);
}

}  // namespace pondrel
