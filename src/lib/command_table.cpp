#include "lib/bridge.h"
#include "lib/workspace_registry.h"

namespace pondrel {

std::span<const Command> command_table() {
  static const std::vector<Command> table = {
      make_command<load_workspaces>("load_workspaces", Runs::sync),
      make_command<save_workspaces>("save_workspaces", Runs::sync, arg<WorkspacesFile>("data")),
      make_command<validate_workspace_path>("validate_workspace_path", Runs::sync,
                                            arg<std::string>("path")),
      make_command<get_initial_workspace>("get_initial_workspace", Runs::sync),
  };
  return table;
}

}  // namespace pondrel
