/*
 * Runs the program from its arguments to its exit code. Help, version and usage errors print and
 * return at once, before any folder is looked at. Otherwise the first workspace is chosen, and the
 * window shell's result becomes the exit code.
 */
#include "lib/start.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/app_state.h"
#include "lib/command_line.h"
#include "lib/initial_workspace.h"
#include "platform/paths.h"
#include "shell/window_shell.h"

namespace pondrel {

int start(int argc, char** argv) {
  const CommandLine command_line =
      parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (command_line.action) {
    case CommandLineAction::help:
      (void)std::fputs(usage_text().c_str(), stdout);
      return 0;
    case CommandLineAction::version:
      (void)std::fputs(version_text().c_str(), stdout);
      return 0;
    // Goes to stderr with exit code 2, apart from the 0 of help and version.
    case CommandLineAction::usage_error:
      (void)std::fprintf(stderr, "pondrel-ui: %s\nTry 'pondrel-ui --help' for more information.\n",
                         command_line.error.c_str());
      return 2;
    case CommandLineAction::run:
      break;
  }

  const CaptureResult capture =
      capture_initial_workspace(process_capture_inputs(command_line.workspace));
  // A problem is only reported; the window still opens.
  if (!capture.problem.empty()) {
    (void)std::fprintf(stderr, "pondrel-ui: %s\n", capture.problem.c_str());
  }
  // A running window opens only a folder named on the command line, made absolute here since
  // that process has another working folder.
  std::string hand_over;
  if (command_line.workspace && !capture.workspace.empty()) {
    std::filesystem::path folder(capture.workspace);
    // With the working folder /home/u, "proj" becomes /home/u/proj. If that folder cannot be
    // determined, the path stays relative.
    if (const auto cwd = platform::current_dir(); cwd && folder.is_relative()) {
      folder = *cwd / folder;
    }
    hand_over = folder.string();
  }
  const AppState state(capture.workspace);
  return run_window_shell(state, hand_over);
}

}  // namespace pondrel
