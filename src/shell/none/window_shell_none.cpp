#include <cstdio>

#include "shell/window_shell.h"

namespace pondrel {

// Builds without a window toolkit still get a working backend (pondrel-invoke, tests).
int run_window_shell(const AppState&, std::span<const Command>, const HandOver&) {
  (void)std::fputs(
      "pondrel-ui: this build has no window shell (configure with PONDREL_BUILD_SHELL=ON)\n",
      stderr);
  return 1;
}

}  // namespace pondrel
