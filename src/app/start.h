#pragma once

namespace pondrel {

// The whole program: captures the initial workspace, then runs the window shell.
int start(int argc, char** argv);

}  // namespace pondrel
