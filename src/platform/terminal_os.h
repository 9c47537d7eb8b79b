#pragma once

namespace pondrel::platform {

// How this system shows a program in a new, visible terminal window. Both ways are ordinary
// code that runs anywhere; the system only picks one.
enum class TerminalKind {
  open_app,       // macOS: `open -a iTerm|Terminal <program>`
  emulator_list,  // the first terminal emulator found on PATH
};

TerminalKind native_terminal_kind();

}  // namespace pondrel::platform
