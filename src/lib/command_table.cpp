/*
 * Builds the table that pairs each command name with the C++ function that carries it out, the
 * names of its arguments and where it runs. The dispatcher scans such a table by name and calls
 * the entry's invoke with the JSON arguments. Every entry here is marked Runs::sync, so the
 * dispatcher runs it on the calling thread and answers before dispatch returns.
 */
#include "launch/launch_store.h"
#include "lib/bridge.h"
#include "lib/workspace_registry.h"

namespace pondrel {

std::span<const Command> command_table() {
  // Built on the first call and kept until the program ends, so the returned span and pointers to
  // its entries stay valid.
  static const std::vector<Command> table = {
      make_command<load_workspaces>("load_workspaces", Runs::sync),
      make_command<save_workspaces>("save_workspaces", Runs::sync, arg<WorkspacesFile>("data")),
      make_command<validate_workspace_path>("validate_workspace_path", Runs::sync,
                                            arg<std::string>("path")),
      make_command<get_initial_workspace>("get_initial_workspace", Runs::sync),
      make_command<list_launches>("list_launches", Runs::sync, arg<std::string>("workspace")),
      make_command<load_launch>("load_launch", Runs::sync, arg<std::string>("workspace"),
                                arg<std::string>("name"), arg<bool>("shared")),
      make_command<save_launch>("save_launch", Runs::sync, arg<std::string>("workspace"),
                                arg<std::string>("name"), arg<bool>("shared"),
                                arg<LaunchConfig>("config")),
      make_command<delete_launch>("delete_launch", Runs::sync, arg<std::string>("workspace"),
                                  arg<std::string>("name"), arg<bool>("shared")),
      make_command<rename_launch>("rename_launch", Runs::sync, arg<std::string>("workspace"),
                                  arg<std::string>("oldName"), arg<std::string>("newName"),
                                  arg<bool>("shared")),
      make_command<move_launch>("move_launch", Runs::sync, arg<std::string>("workspace"),
                                arg<std::string>("name"), arg<bool>("fromShared"),
                                arg<bool>("toShared")),
  };
  // The span views the static vector and copies nothing.
  return table;
}

}  // namespace pondrel
