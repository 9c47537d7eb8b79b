#include "app/command_table.h"

#include "app/initial_workspace.h"
#include "app/launch_from_run.h"
#include "app/launch_view.h"
#include "app/manual.h"
#include "app/preferences_page.h"
#include "app/run_launch.h"
#include "app/start_page.h"
#include "engine/engine_diagnosis.h"
#include "engine/engine_status.h"
#include "launch/env_file.h"
#include "launch/launch_checks.h"
#include "launch/launch_desktop.h"
#include "launch/launch_git.h"
#include "launch/launch_store.h"
#include "launch/launch_watch.h"
#include "launcher/launcher_location.h"
#include "launcher/profiles.h"
#include "run/launcher_arguments.h"
#include "run/pending_approvals.h"
#include "run/run_changes.h"
#include "run/run_history.h"
#include "run/run_logs.h"
#include "run/run_watch.h"
#include "run/running_agents.h"
#include "run/terminal_runner.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {

std::span<const Command> command_table() {
  static const std::vector<Command> table = {
      // The page's intents: each answers everything the page shows for it.
      make_command<start_page>("start_page", Runs::serial),
      make_command<open_workspace>("open_workspace", Runs::serial, path_arg("workspace"),
                                   opt_path_arg<LaunchRef>("prefer")),
      make_command<open_launch>("open_launch", Runs::serial, path_arg<LaunchRef>("ref")),
      make_command<load_workspaces>("load_workspaces", Runs::serial),
      make_command<save_workspaces>("save_workspaces", Runs::serial, arg<WorkspacesFile>("data")),
      make_command<validate_workspace_path>("validate_workspace_path", Runs::serial,
                                            path_arg("path")),
      make_command<get_initial_workspace>("get_initial_workspace", Runs::sync),
      make_command<list_launches>("list_launches", Runs::serial, path_arg("workspace")),
      // Waits on the launch folders while a workspace is open.
      make_command<watch_launches>("watch_launches", Runs::watch, path_arg("workspace"),
                                   arg<std::vector<LaunchListEntry>>("listed")),
      make_command<load_launch>("load_launch", Runs::serial, path_arg<LaunchRef>("ref")),
      make_command<read_launch>("read_launch", Runs::serial, path_arg<LaunchRef>("ref")),
      make_command<review_settled_launch>("review_launch", Runs::serial,
                                          path_arg<LaunchRef>("ref")),
      // Answers the launch as written, so that a save needs no read after it.
      make_command<save_launch_view>("save_launch", Runs::serial, path_arg<LaunchRef>("ref"),
                                     arg<LaunchConfig>("config"),
                                     opt_arg<std::string>("expectedFingerprint")),
      make_command<delete_launch>("delete_launch", Runs::serial, path_arg<LaunchRef>("ref")),
      make_command<trash_launch>("trash_launch", Runs::serial, path_arg<LaunchRef>("ref")),
      make_command<restore_launch>("restore_launch", Runs::serial, arg<std::string>("undo")),
      make_command<launch_file_location>("launch_file_location", Runs::serial,
                                         path_arg<LaunchRef>("ref")),
      // Wait on the desktop's programs (the file manager may first have to start).
      make_command<open_launch_file>("open_launch_file", Runs::async, path_arg<LaunchRef>("ref")),
      make_command<show_launch_file>("show_launch_file", Runs::async, path_arg<LaunchRef>("ref")),
      // Runs git, which may take its time.
      make_command<local_launch_ignored>("local_launch_ignored", Runs::async,
                                         path_arg<LaunchRef>("ref")),
      make_command<rename_launch>("rename_launch", Runs::serial, path_arg<LaunchRef>("ref"),
                                  arg<std::string>("newName")),
      make_command<move_launch>("move_launch", Runs::serial, path_arg<LaunchRef>("ref"),
                                arg<bool>("toShared")),
      make_command<check_launch>("check_launch", Runs::async, path_arg<LaunchRef>("ref"),
                                 arg<LaunchConfig>("config")),
      make_command<read_env_file>("read_env_file", Runs::serial, path_arg("path"),
                                  opt_path_arg("workspace")),
      make_command<discover_profiles>("discover_profiles", Runs::serial, path_arg("workspace")),
      make_command<get_pondrel_script_path>("get_pondrel_script_path", Runs::serial),
      make_command<get_pondrel_version>("get_pondrel_version", Runs::serial),
      make_command<choose_launcher>("set_pondrel_script_path", Runs::serial, path_arg("path"),
                                    opt_path_arg("workspace")),
      make_command<get_launcher>("get_launcher", Runs::serial),
      make_command<get_preferences>("get_preferences", Runs::serial),
      make_command<set_preferences>("set_preferences", Runs::serial,
                                    path_arg<Preferences>("preferences")),
      // Waits, up to its limit, for the terminal to run its script.
      make_command<test_terminal>("test_terminal", Runs::async, path_arg("terminal"),
                                  path_arg("terminalCommand")),
      // A poll asks without `full`: the engine's socket, else its cheaper `version`.
      make_command<check_docker_status>("check_docker_status", Runs::async, opt_arg<bool>("full")),
      make_command<diagnose_engine>("diagnose_engine", Runs::async),
      // Finds the launcher, which may mean a look at the disk.
      make_command<launch_command_line>("build_command_line", Runs::serial,
                                        path_arg<LaunchRef>("ref"), arg<LaunchConfig>("config")),
      // Settles and reads approvals, so it keeps its place among the saves.
      make_command<prepare_run>("prepare_run", Runs::serial, path_arg<LaunchRef>("ref"),
                                arg<bool>("rebuild")),
      // Reads and records approvals of launch files, so it keeps its place among the saves; the
      // terminal it starts is not waited for.
      make_command<run_launch>("run_in_terminal", Runs::serial, path_arg<LaunchRef>("ref"),
                               arg<bool>("rebuild"), opt_arg<std::vector<std::string>>("approve"),
                               opt_arg<bool>("another")),
      make_command<list_run_page>("list_runs", Runs::serial, path_arg("workspace"),
                                  arg<std::uint32_t>("limit")),
      make_command<read_run_text>("read_run_text", Runs::serial, arg<std::string>("runId")),
      // Reads the history and the launch file: a past run's text as its launch would be again.
      make_command<launch_from_run>("launch_from_run", Runs::serial, path_arg("workspace"),
                                    arg<std::string>("runId")),
      // Wait on git and on the desktop's editor.
      make_command<run_changes>("run_changes", Runs::async, arg<std::string>("runId")),
      make_command<open_run_change>("open_run_change", Runs::async, arg<std::string>("runId"),
                                    path_arg("path")),
      // Reads only our own log, up to a bound, and must not wait behind saves while it follows
      // a live run.
      make_command<read_run_log>("read_run_log", Runs::async, arg<std::string>("runId"),
                                 arg<std::uint64_t>("offset")),
      // Waits on the desktop's programs, as open_launch_file does.
      make_command<open_run_log>("open_run_log", Runs::async, arg<std::string>("runId")),
      make_command<watch_runs>("watch_runs", Runs::watch, arg<std::string>("stamp"),
                               opt_arg<std::string>("runId")),
      // Wait on the engines, a stop for its grace period.
      make_command<list_agents>("list_agents", Runs::async, path_arg("workspace")),
      make_command<stop_agent>("stop_agent", Runs::async, path_arg("workspace"),
                               arg<std::string>("engine"), arg<std::string>("id")),
      // Help's manual where the desktop has no viewer for it: compiled in, answered from memory.
      make_command<read_manual>("read_manual", Runs::sync),
      make_command<describe_clean>("describe_clean", Runs::serial, path_arg("scriptPath"),
                                   arg<bool>("global"), opt_path_arg("workspace")),
      make_command<run_clean>("run_clean", Runs::async, path_arg("scriptPath"), arg<bool>("global"),
                              opt_path_arg("workspace")),
  };
  return table;
}

}  // namespace pondrel
