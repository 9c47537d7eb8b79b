#include "run/terminal_runner.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <span>

#include "launch/launch_file_reader.h"
#include "launch/launch_paths.h"
#include "launch/launch_store.h"
#include "platform/change_watch.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "run/launcher_arguments.h"
#include "run/live_runs.h"
#include "run/pending_approvals.h"
#include "run/run_changes.h"
#include "run/run_history.h"
#include "run/run_logs.h"

namespace pondrel {

namespace {

// A clean reports what it removed in a few lines; a flood is stopped rather than kept.
constexpr std::size_t kCleanOutputLimit = std::size_t{1024} * 1024;
// Bytes of the launch name in a script's file name: with the rest, well under the 255 allowed.
constexpr std::size_t kScriptNameBytes = 120;

// As the shell reports it: the exit code, or 128 + the signal that ended the program.
std::uint32_t exit_status(const platform::ProcessResult& result) {
  if (result.exit_code) {
    return static_cast<std::uint32_t>(*result.exit_code);
  }
  return static_cast<std::uint32_t>(128 + result.signal.value_or(0));
}

// The run's start record, with the text of the launch file that runs.
RunRecord run_record(const LaunchRef& ref, bool rebuild, const LaunchFilePin* file,
                     std::string command) {
  RunRecord record = new_run_record("run", ref.workspace, std::move(command));
  record.launch = ref.name;
  record.rebuild = rebuild;
  record.scope = ref.shared ? "shared" : "local";
  if (file == nullptr) {
    return record;
  }
  record.scope = file->shared ? "shared" : "local";
  record.sha256 = *file->sha256;
  set_run_text(record, *file->text);
  return record;
}

// The script's pin checks. The launcher reads each file by name, so what is checked must be what
// it will read: a regular file or a real folder, never a link, FIFO or device. Nothing may
// block: the type comes first from lstat, the bytes are read without following a link and
// without waiting for a FIFO's writer, and every read is bounded in time. The identity (type,
// device, inode, size, change time) must be the same after the digest as before, and again
// right before the launcher starts.
constexpr std::string_view kPinCheckShell =
    "pondrel_identity() {\n"
    "  stat -c '%f %d %i %s %.9Z' -- \"$1\" 2>/dev/null\n"
    "}\n"
    "pondrel_pinned() {\n"
    "  local before after mode sum\n"
    "  pondrel_seen=\n"
    "  before=$(pondrel_identity \"$2\") || return 1\n"
    "  mode=${before%% *}\n"
    "  case $mode in ''|*[!0-9a-f]*) return 1 ;; esac\n"
    "  if [ \"$1\" = file ]; then\n"
    "    (( (16#$mode & 16#F000) == 16#8000 )) || return 1\n"
    "    sum=$(set -o pipefail; timeout 10 dd if=\"$2\" iflag=nonblock,nofollow status=none"
    " 2>/dev/null | sha256sum) || return 1\n"
    "  else\n"
    "    (( (16#$mode & 16#F000) == 16#4000 )) || return 1\n"
    "    sum=$(set -o pipefail; LC_ALL=C timeout 10 find -P \"$2\" -mindepth 1 -printf '%y %P\\n'"
    " 2>/dev/null | LC_ALL=C sort | sha256sum) || return 1\n"
    "  fi\n"
    "  [ \"$sum\" = \"$3  -\" ] || return 1\n"
    "  after=$(pondrel_identity \"$2\") || return 1\n"
    "  [ \"$after\" = \"$before\" ] || return 1\n"
    "  pondrel_seen=$before\n"
    "}\n";

// The launcher under `script`, which runs the command with $SHELL: bash here, while the
// launcher gets the user's SHELL and umask back. -e answers the launcher's exit status, -f
// writes as it comes, for the window to follow.
std::string recorded_launcher_shell(const std::string& command, const std::filesystem::path& log) {
  std::string text = "pondrel_log=" + shell_quote(log.string()) + "\n";
  text +=
      "if command -v script >/dev/null 2>&1; then\n"
      "  if [ -n \"${SHELL+x}\" ]; then pondrel_shell=$(printf 'export SHELL=%q; ' \"$SHELL\");"
      " else pondrel_shell='unset SHELL; '; fi\n"
      "  SHELL=$BASH script -q -e -f -O \"$pondrel_log\" -c \"umask $(umask); $pondrel_shell\"";
  text += shell_quote("exec " + command);
  text +=
      "\nelse\n"
      "  printf '%s\\n' ";
  text += shell_quote(std::string(kNoScriptMessage));
  text += " 2>/dev/null >\"$pondrel_log\"\n  ";
  text += command;
  text += "\nfi";
  return text;
}

// The id of the launch's newest run that has not ended, if any: one whose lock is held, or whose
// terminal may still be about to run its script.
std::optional<std::string> live_run_of(const std::string& workspace,
                                       const std::string& launch_name) {
  const auto runs = list_runs(workspace);
  if (!runs) {
    return std::nullopt;
  }
  const auto live = std::find_if(runs->begin(), runs->end(), [&](const RunEntry& entry) {
    return entry.run.kind == "run" && entry.run.launch == launch_name && entry.state == "running";
  });
  if (live == runs->end()) {
    return std::nullopt;
  }
  return live->run.id;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> run_arguments(const LaunchRef& ref,
                                                                   const LaunchConfig& config,
                                                                   bool rebuild) {
  auto tail = agent_tail_arguments(config);
  if (!tail) {
    return std::unexpected(tail.error());
  }
  std::vector<std::string> args = {"--path", ref.workspace, "--launch", ref.name};
  if (rebuild) {
    args.emplace_back("--rebuild");
  }
  if (auto agent = agent_argument(config.agent, config.yolo)) {
    args.push_back(std::move(*agent));
  }
  for (std::string& word : *tail) {
    args.push_back(std::move(word));
  }
  return args;
}

std::filesystem::path terminal_script_path(std::string_view launch_name) {
  // A launch name may fill the file name limit alone: only its start goes in, cut between
  // characters.
  std::size_t end = std::min(launch_name.size(), kScriptNameBytes);
  while (end > 0 && end < launch_name.size() &&
         (static_cast<unsigned char>(launch_name[end]) & 0xC0) == 0x80) {
    --end;
  }
  // A private folder where there is one; where there is none (a shared /tmp) the random part
  // keeps another user from taking the name first.
  return platform::private_temp_dir() / ("pondrel-" + std::string(launch_name.substr(0, end)) +
                                         "-" + platform::random_hex() + ".command");
}

std::string launcher_command_text(const std::string& launcher,
                                  const std::vector<std::string>& args) {
  std::string text = shell_quote(launcher);
  for (const std::string& arg : args) {
    text += ' ';
    text += shell_quote(arg);
  }
  return text;
}

std::string terminal_title(std::string_view launch, std::string_view workspace) {
  std::string folder = std::filesystem::path(workspace).lexically_normal().string();
  while (folder.size() > 1 && folder.ends_with('/')) {
    folder.pop_back();
  }
  folder = std::filesystem::path(folder).filename().string();
  std::string title = platform::to_utf8_lossy(launch);
  if (!folder.empty()) {
    title += " \u2013 " + platform::to_utf8_lossy(folder);
  }
  // C0 controls, DEL and C1 controls (U+0080-U+009F, C2 80 to C2 9F in UTF-8) could end the
  // escape sequence early and start another.
  std::string clean;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const auto byte = static_cast<unsigned char>(title[i]);
    if (byte < 0x20 || byte == 0x7f) {
      continue;
    }
    if (byte == 0xc2 && i + 1 < title.size() && static_cast<unsigned char>(title[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(title[i + 1]) <= 0x9f) {
      ++i;
      continue;
    }
    clean += title[i];
  }
  return clean;
}

std::string terminal_script_text(const std::filesystem::path& script_file,
                                 const std::string& launcher, const std::vector<std::string>& args,
                                 const std::vector<LaunchFilePin>& pins,
                                 const std::optional<RunEndTarget>& ended,
                                 const std::optional<TerminalPlace>& place) {
  std::string text = "#!/bin/bash\n";
  // The script runs in the workspace: its own `rm` or `stat` must never be what runs.
  if (const auto search = platform::absolute_search_path()) {
    text += "PATH=" + shell_quote(*search) + "\n";
  }
  text += "rm -f " + shell_quote(script_file.string()) + "\n";
  if (place) {
    // Every path below is absolute: the folder is where the user finds the launch's files.
    text += "cd -- " + shell_quote(place->folder.string()) + " 2>/dev/null\n";
    text += "[ -t 1 ] && printf '\\033]0;%s\\007' " + shell_quote(place->title) + "\n";
  }
  if (ended) {
    text += run_end_shell(ended->id, ended->history);
    // A closed window hangs up on the launcher; the script outlives it to record that.
    text += "trap ':' HUP\n";
    if (!ended->live.empty()) {
      text += live_lock_shell(ended->live);
    }
    text += ended->changes;
  }
  // Once the end is recorded the lock's file has nothing more to say.
  const std::string forget_live = ended && !ended->live.empty()
                                      ? "rm -f -- " + shell_quote(ended->live.string()) + "\n"
                                      : std::string();
  // What the final check compares, pin by pin, right before the launcher starts.
  std::string recheck;
  if (!pins.empty()) {
    text += "launch_changed() {\n";
    if (ended) {
      text += "  pondrel_run_ended 1 refused\n";
      text += "  " + forget_live;
    }
    text += "  printf '%s\\nPress Enter to close.' ";
    text += shell_quote(std::string(kLaunchChangedMessage));
    text += "\n  read -r _\n  exit 1\n}\n";
    text += kPinCheckShell;
    for (std::size_t i = 0; i < pins.size(); ++i) {
      const LaunchFilePin& pin = pins[i];
      const std::string path = shell_quote(pin.path.string());
      if (!pin.sha256) {
        std::string absent = "if [ -e ";
        absent.append(path).append(" ] || [ -L ").append(path);
        absent += " ]; then launch_changed; fi\n";
        text += absent;
        recheck += absent;
        continue;
      }
      const std::string seen = "pondrel_seen_" + std::to_string(i);
      text += "pondrel_pinned ";
      text += pin.kind == PinKind::file ? "file " : "listing ";
      text.append(path).append(" ").append(shell_quote(*pin.sha256));
      text += " || launch_changed\n";
      text.append(seen).append("=$pondrel_seen\n");
      recheck.append("[ \"$(pondrel_identity ").append(path).append(")\" = \"$").append(seen);
      recheck += "\" ] || launch_changed\n";
    }
  }
  // Git may take seconds: before the final checks, which stay right before the launcher.
  const bool changes = ended && !ended->changes.empty();
  if (changes) {
    text += "pondrel_standing start\n";
  }
  text += recheck;
  if (ended) {
    text += "pondrel_run_started\n";
  }
  if (ended && !ended->log.empty()) {
    text += recorded_launcher_shell(launcher_command_text(launcher, args), ended->log);
  } else {
    text += launcher_command_text(launcher, args);
  }
  text += "\nstatus=$?\n";
  if (changes) {
    text += "pondrel_standing end\n";
  }
  if (ended) {
    text += "pondrel_run_ended \"$status\" exited\n";
    text += forget_live;
  }
  // A launcher that fails would take its message with the window: keep both until read.
  text +=
      "if [ \"$status\" -ne 0 ]; then\n"
      "  printf '\\nThe launcher ended with status %d. Press Enter to close.' \"$status\"\n"
      "  read -r _\n"
      "fi\n"
      "exit \"$status\"\n";
  return text;
}

std::expected<void, std::string> write_terminal_script(const std::filesystem::path& path,
                                                       std::string_view text) {
  // The name is predictable: never reuse what is there.
  if (auto removed = platform::remove_file(path); !removed && removed.error().code != ENOENT) {
    return std::unexpected(removed.error().text);
  }
  if (auto written = platform::write_new_file(path, text, 0700); !written) {
    return std::unexpected(written.error().text);
  }
  return {};
}

const LaunchFilePin* running_file_pin(const LaunchRef& ref,
                                      const std::vector<LaunchFilePin>& pins) {
  const auto is_launch_file = [&](const LaunchFilePin& pin) {
    std::error_code ec;
    return pin.kind == PinKind::file && pin.sha256 && pin.text &&
           pin.path ==
               std::filesystem::absolute(launch_file_path(ref.workspace, ref.name, pin.shared), ec);
  };
  const LaunchFilePin* first = nullptr;
  for (const LaunchFilePin& pin : pins) {
    if (!is_launch_file(pin)) {
      continue;
    }
    if (pin.shared == ref.shared) {
      return &pin;
    }
    first = first != nullptr ? first : &pin;
  }
  return first;
}

std::expected<std::string, std::string> run_in_terminal_with(
    const TerminalSettings& settings, const std::string& script_path, const LaunchRef& ref,
    bool rebuild, const std::vector<std::string>& approve, bool another) {
  const std::string& workspace = ref.workspace;
  const std::string& launch_name = ref.name;
  // The name becomes part of a file name in a shared folder.
  if (auto valid = check_launch_name_component(launch_name); !valid) {
    return std::unexpected(valid.error());
  }
  if (auto live = live_run_of(workspace, launch_name); live && !another) {
    return std::unexpected(std::string(kAlreadyRunning) + *live);
  }
  // Runs started since the last look may have approved what is pinned now.
  settle_pending_approvals();
  auto pins = pin_launch_files(ref, approve);
  if (!pins) {
    return std::unexpected(pins.error());
  }
  // The script runs in the terminal's folder, not ours.
  for (LaunchFilePin& pin : *pins) {
    std::error_code ec;
    if (const auto absolute = std::filesystem::absolute(pin.path, ec); !ec) {
      pin.path = absolute;
    }
  }
  // The agent words come from the very text pinned, never from the window's memory.
  const LaunchFilePin* file = running_file_pin(ref, *pins);
  const LaunchConfig config = file != nullptr ? parse_launch_file(*file->text) : LaunchConfig{};
  const std::filesystem::path script_file = terminal_script_path(launch_name);
  const auto terminal = terminal_invocation(settings, script_file);
  if (!terminal) {
    return std::unexpected(terminal.error());
  }
  const auto args = run_arguments(ref, config, rebuild);
  if (!args) {
    return std::unexpected(args.error());
  }
  RunRecord record = run_record(ref, rebuild, file, launcher_command_text(script_path, *args));
  record.terminal = terminal_display_name(*terminal);
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(workspace, ec);
  // The launcher is told the workspace as given: a relative one holds only from our folder.
  std::optional<TerminalPlace> place;
  if (std::filesystem::path(workspace).is_absolute()) {
    place = TerminalPlace{terminal_title(launch_name, workspace), workspace};
  }
  // The history is a record, not a condition: a run goes on without it.
  const auto history = prepare_run_history();
  std::optional<RunEndTarget> ended;
  if (history) {
    // Without its file the run is simply not marked live, and reads as before.
    const auto live = prepare_live_file(record.id);
    // Old logs go as a new one starts; without a log the launcher runs unrecorded.
    trim_run_logs();
    const auto log = prepare_run_log(record.id);
    ended = RunEndTarget{record.id, *history, live.value_or(std::filesystem::path()),
                         log.value_or(std::filesystem::path()), ""};
    // Without its folder the run's changes are simply not recorded.
    if (const auto changes = prepare_run_changes()) {
      ended->changes =
          run_changes_shell(record.id, ec ? std::filesystem::path(workspace) : folder, *changes);
    }
  }
  // The script changes folder before it starts the launcher.
  const std::filesystem::path launcher = std::filesystem::absolute(script_path, ec);
  const std::string text = terminal_script_text(script_file, ec ? script_path : launcher.string(),
                                                *args, *pins, ended, place);
  if (auto written = write_terminal_script(script_file, text); !written) {
    remove_live_file(record.id);
    return std::unexpected(written.error());
  }
  // Recorded before the terminal starts, so that the script's end record always follows it.
  const bool recorded = history && record_run_start(record);
  if (!recorded) {
    remove_live_file(record.id);
  }
  // Approved only once the script says the launcher starts (settle_pending_approvals); without a
  // history to say so, nothing is.
  if (recorded) {
    (void)keep_pending_approvals(record.id, ref, *pins);
    remember_hidden_values(record.id, config.env);
  }
  // A terminal that fails without running the script started nothing; one that hands the script
  // to a server exits at once with 0, and the history tells later.
  auto terminal_ended = [id = record.id, script_file,
                         recorded](const platform::ProcessResult& result) {
    // The script removes itself first: still there, it never ran.
    if (result.succeeded() || !platform::remove_file(script_file)) {
      return;
    }
    drop_pending_approvals(id);
    if (recorded) {
      (void)record_run_end(id, exit_status(result), "unstarted");
    }
    remove_live_file(id);
  };
  if (auto started =
          platform::start_process(terminal->program, terminal->args, std::move(terminal_ended));
      !started) {
    (void)platform::remove_file(script_file);
    if (recorded) {
      drop_pending_approvals(record.id);
      (void)record_run_end(record.id, 0, "unstarted");
    }
    remove_live_file(record.id);
    return std::unexpected(started.error());
  }
  return terminal_display_name(*terminal);
}

std::expected<std::string, std::string> test_terminal_with(const TerminalSettings& settings,
                                                           std::chrono::milliseconds time_limit) {
  const std::filesystem::path script_file = terminal_script_path("terminal-test");
  const auto terminal = terminal_invocation(settings, script_file);
  if (!terminal) {
    return std::unexpected(terminal.error());
  }
  const std::string name = terminal_display_name(*terminal);
  const std::string text = "#!/bin/bash\nrm -f " + shell_quote(script_file.string()) +
                           "\nprintf '%s\\n\\n%s' " +
                           shell_quote("Pondrel UI starts its runs in this terminal.") + " " +
                           shell_quote("Press Enter to close.") + "\nread -r _\n";
  if (auto written = write_terminal_script(script_file, text); !written) {
    return std::unexpected(written.error());
  }
  // Opened before the terminal starts, so that a script that runs at once is still seen.
  const std::filesystem::path folder = script_file.parent_path();
  auto watch = platform::ChangeWatch::open(std::span(&folder, 1));
  // Set by the reaper when the terminal failed before the script ran.
  struct Failure {
    std::mutex mutex;
    std::optional<std::string> text;
  };
  auto failure = std::make_shared<Failure>();
  auto ended = [failure, script_file, name](const platform::ProcessResult& result) {
    if (result.succeeded()) {
      return;
    }
    // Still there, the script never ran: its removal wakes the wait below, which reads the
    // failure only after this lock is let go. A script that ran may end with any status.
    const std::lock_guard lock(failure->mutex);
    if (platform::remove_file(script_file)) {
      failure->text = name + " ended with status " + std::to_string(exit_status(result)) +
                      " without running the test";
    }
  };
  if (auto started = platform::start_process(terminal->program, terminal->args, std::move(ended));
      !started) {
    (void)platform::remove_file(script_file);
    return std::unexpected(started.error());
  }
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (watch && platform::exists(script_file)) {
    const auto outcome = watch->wait(deadline);
    if (!outcome || *outcome != platform::ChangeWatch::Outcome::changed) {
      break;
    }
  }
  if (!watch) {
    // Nothing to wait with: the terminal started, which is all that can be said.
    return name;
  }
  if (platform::remove_file(script_file)) {
    return std::unexpected(name + " started but did not run the test within " +
                           std::to_string(time_limit.count() / 1000) + " seconds");
  }
  const std::lock_guard lock(failure->mutex);
  if (failure->text) {
    return std::unexpected(*failure->text);
  }
  return name;
}

std::expected<std::string, std::string> run_in_terminal(const std::string& script_path,
                                                        const LaunchRef& ref, bool rebuild,
                                                        const std::vector<std::string>& approve,
                                                        bool another) {
  return run_in_terminal_with(native_terminal_settings(), script_path, ref, rebuild, approve,
                              another);
}

CleanInvocation clean_invocation(const std::string& script_path, bool global,
                                 const std::optional<std::string>& workspace) {
  const bool in_workspace = !global && workspace && !workspace->empty();
  std::string script = script_path;
  std::string folder = workspace.value_or("");
  CleanInvocation invocation;
  if (in_workspace) {
    // The launcher runs inside the workspace, so "--path" must not be relative to ours.
    if (std::filesystem::path(folder).is_relative()) {
      std::error_code ec;
      if (const auto absolute = std::filesystem::absolute(folder, ec); !ec) {
        folder = absolute.string();
      }
    }
    invocation.working_dir = std::filesystem::path(folder);
    // The program starts in the workspace; a relative script path must still name the same file.
    if (!script_path.empty() && std::filesystem::path(script_path).is_relative()) {
      std::error_code ec;
      if (const auto absolute = std::filesystem::absolute(script_path, ec); !ec) {
        script = absolute.string();
      }
    }
  }
  if (script_path.ends_with(".ps1")) {
    invocation.program = "powershell";
    invocation.args = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", script};
  } else {
    invocation.program = "bash";
    invocation.args = {script};
  }
  if (in_workspace) {
    invocation.args.emplace_back("--path");
    invocation.args.push_back(folder);
  }
  invocation.args.emplace_back(global ? "--clean-global" : "--clean");
  return invocation;
}

std::expected<CleanPreview, std::string> describe_clean(
    const std::string& script_path, bool global, const std::optional<std::string>& workspace) {
  const CleanInvocation invocation = clean_invocation(script_path, global, workspace);
  // The program as it will start: found the same way, before the change of folder.
  const auto program = platform::find_program(invocation.program);
  return CleanPreview{
      launcher_command_text(program ? program->string() : invocation.program, invocation.args),
      invocation.working_dir ? invocation.working_dir->string() : ""};
}

std::expected<std::string, std::string> run_clean(const std::string& script_path, bool global,
                                                  const std::optional<std::string>& workspace) {
  const CleanInvocation invocation = clean_invocation(script_path, global, workspace);
  RunRecord record = new_run_record("clean", workspace.value_or(""),
                                    launcher_command_text(invocation.program, invocation.args));
  record.global = global;
  const bool recorded = record_run_start(record).has_value();
  platform::RunOptions options;
  options.working_dir = invocation.working_dir;
  options.output_limit = kCleanOutputLimit;
  const auto result = platform::run_process(invocation.program, invocation.args, options);
  if (recorded) {
    if (result) {
      (void)record_run_end(record.id, exit_status(*result), "exited");
    } else {
      (void)record_run_end(record.id, 0, "unstarted");
    }
  }
  if (!result) {
    return std::unexpected(result.error());
  }
  std::string text = platform::to_utf8_lossy(result->out) + platform::to_utf8_lossy(result->err);
  if (result->output_overflow) {
    return std::unexpected(
        "Clean stopped: it wrote more than 1 MiB, of which the first part "
        "follows.\n" +
        text);
  }
  if (!result->succeeded()) {
    return std::unexpected("Clean failed: " + text);
  }
  return text;
}

}  // namespace pondrel
