/*
 * Reports emulator_list as the terminal kind on Linux, a fixed answer.
 */
#include "platform/terminal_os.h"

namespace pondrel::platform {

TerminalKind native_terminal_kind() {
  return TerminalKind::emulator_list;
}

}  // namespace pondrel::platform
