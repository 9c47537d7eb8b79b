/*
 * Reports open_app as the terminal kind on macOS, a fixed answer.
 */
#include "platform/terminal_os.h"

namespace pondrel::platform {

TerminalKind native_terminal_kind() {
  return TerminalKind::open_app;
}

}  // namespace pondrel::platform
