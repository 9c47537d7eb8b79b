#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "launch/launch_config.h"
#include "launch/launch_pins.h"
#include "launch/launch_ref.h"
#include "run/terminal_window.h"

namespace pondrel {

// The launcher's arguments for a run, after the script path: "--path", "--launch", "--rebuild"
// on request, the agent word, then the agent's own arguments. Never "--langs": the launch file
// holds the languages.
std::expected<std::vector<std::string>, std::string> run_arguments(const LaunchRef& ref,
                                                                   const LaunchConfig& config,
                                                                   bool rebuild);

// `pondrel-<name>-<16 random hex digits>.command` in the private temporary folder
// (platform::private_temp_dir): a new name each time, which no one else can take first. A long
// name goes in cut, at a character boundary, so the file name stays within the system's limit.
std::filesystem::path terminal_script_path(std::string_view launch_name);

// The one-shot script: it removes itself, checks that every pin is still what the user approved
// (a regular file with its SHA-256, a real folder with its listing's, or nothing), checks again
// right before the launcher that each name still refers to the very file checked, then runs the
// launcher. Anything else starts nothing: the script says so and waits for Enter.
// With `ended`, the script appends the run's "started" record just before the launcher and its
// end record, also when it starts nothing or the terminal is closed under the launcher.
inline constexpr std::string_view kLaunchChangedMessage =
    "The launch file changed after you approved it; nothing was started.";
// With `live`, the script holds the lock that marks the run live (live_runs.h) from before its
// checks until the launcher exits, and removes the file once the end is recorded. With `log`,
// the launcher runs under util-linux `script`, which keeps the terminal a terminal and writes
// what it shows to the log; where `script` is missing, the launcher runs as it is and the log
// says that nothing was kept. With `changes` (run_changes_shell's text), the script records the
// work tree's standing right before the launcher's final checks and after it exits, before the
// end record.
struct RunEndTarget {
  std::string id;
  std::filesystem::path history;
  std::filesystem::path live;
  std::filesystem::path log;
  std::string changes;
};

// How run_in_terminal refuses a second start of a launch whose run has not ended; the run's id
// follows, for the page to find it in list_runs.
inline constexpr std::string_view kAlreadyRunning = "This launch is already running, as run ";

// Where the terminal window stands: the title it shows and the folder its script works in.
struct TerminalPlace {
  std::string title;
  std::filesystem::path folder;
};

// "dev – api": the launch, then the workspace folder's name, with every control character left
// out, since the title travels inside a terminal escape sequence.
std::string terminal_title(std::string_view launch, std::string_view workspace);

std::string terminal_script_text(const std::filesystem::path& script_file,
                                 const std::string& launcher, const std::vector<std::string>& args,
                                 const std::vector<LaunchFilePin>& pins = {},
                                 const std::optional<RunEndTarget>& ended = std::nullopt,
                                 const std::optional<TerminalPlace>& place = std::nullopt);

// The launcher and its arguments as one shell line, each word quoted.
std::string launcher_command_text(const std::string& launcher,
                                  const std::vector<std::string>& args);

// Writes the script as a new file of mode 0700, its owner's alone. Whatever is at the path first is
// removed, and the file is created exclusively without following links, so nothing planted in a
// shared temporary folder gets written through. A failed write leaves no file.
std::expected<void, std::string> write_terminal_script(const std::filesystem::path& path,
                                                       std::string_view text);

// Writes the script for the launch and starts the terminal on it, without waiting. A name that
// is not exactly one path component is refused before anything is written, and so is a launch
// whose files are neither approved nor among `approve` (the fingerprints of the files the user
// approved in the review just now). Those become approved once the script has checked them and
// started the launcher (settle_pending_approvals); a terminal that fails without running the
// script approves nothing, and its run ends as "unstarted". Unless `another`, a launch (by
// workspace and name) whose newest run has not ended is refused with kAlreadyRunning. The agent
// and its arguments come from the pinned text of the file of `ref`'s scope (else of the other
// scope's file; none: the launcher's defaults), so what starts is what was reviewed. The run
// goes into the run history with that file; a history that cannot be written does not stop the
// run.
std::expected<std::string, std::string> run_in_terminal_with(
    const TerminalSettings& settings, const std::string& script_path, const LaunchRef& ref,
    bool rebuild, const std::vector<std::string>& approve = {}, bool another = false);

// The same with this system's terminal.
std::expected<std::string, std::string> run_in_terminal(const std::string& script_path,
                                                        const LaunchRef& ref, bool rebuild,
                                                        const std::vector<std::string>& approve,
                                                        bool another);

// Preferences' Test: opens the terminal of `settings` on a script that says it works and waits
// for Enter, then waits until the script has run (it removes itself first), the terminal fails,
// or `time_limit` passes. Answers the terminal's name, or what went wrong.
std::expected<std::string, std::string> test_terminal_with(const TerminalSettings& settings,
                                                           std::chrono::milliseconds time_limit);

// The pin of the launch file the launcher reads for `ref`: its scope's, else the first file there
// is; nullptr when there is none.
const LaunchFilePin* running_file_pin(const LaunchRef& ref, const std::vector<LaunchFilePin>& pins);

struct CleanInvocation {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
  bool operator==(const CleanInvocation&) const = default;
};

// `powershell` for a script ending exactly in ".ps1", `bash` otherwise. A non-global clean with
// a workspace passes it as "--path" and runs in that folder.
CleanInvocation clean_invocation(const std::string& script_path, bool global,
                                 const std::optional<std::string>& workspace);

// What a clean will run, for the user to see before it does: the command line, its program by
// the absolute path it starts, and the folder it runs in (empty: the app's own).
struct CleanPreview {
  std::string command;
  std::string folder;
};

template <>
struct JsonRecord<CleanPreview> {
  static constexpr std::string_view name = "CleanPreview";
  static constexpr auto members = std::make_tuple(json_member("command", &CleanPreview::command),
                                                  json_member("folder", &CleanPreview::folder));
};

// The command: the preview of run_clean with the same arguments.
std::expected<CleanPreview, std::string> describe_clean(
    const std::string& script_path, bool global, const std::optional<std::string>& workspace);

// Runs the clean and answers its standard output followed by its standard error; "Clean failed: "
// before them when it does not exit with status 0. No time limit: a clean may take long. A clean
// writing more than 1 MiB on either output is stopped there, and the answer says so. The clean
// goes into the run history with its exit status.
std::expected<std::string, std::string> run_clean(const std::string& script_path, bool global,
                                                  const std::optional<std::string>& workspace);

}  // namespace pondrel
