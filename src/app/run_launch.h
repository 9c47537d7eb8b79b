#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/launch_view.h"
#include "json/json.h"
#include "launch/launch_config.h"
#include "launch/launch_ref.h"
#include "launch/launch_review.h"
#include "launch/launch_store.h"

// Run as the page asks for it: one command to prepare (what the dialog shows) and one to start.
// Both use the launcher this app finds or remembers, never a path the page passes.

namespace pondrel {

// What the Run dialog needs: what to ask, the command the terminal will run, and the launch as
// it is now on disk (fingerprint empty: no file), which the editor takes when nothing is pending.
struct RunPreparation {
  RunReview review;
  std::string command_line;
  LaunchView launch;
};

template <>
struct JsonRecord<RunPreparation> {
  static constexpr std::string_view name = "RunPreparation";
  static constexpr auto members =
      std::make_tuple(json_member("review", &RunPreparation::review),
                      json_member("commandLine", &RunPreparation::command_line),
                      json_member("launch", &RunPreparation::launch));
};

// The command prepare_run: the review of the launch as Run will pin it (runs that started have
// settled their approvals first), and the launcher's command line from the file that runs.
std::expected<RunPreparation, std::string> prepare_run(const LaunchRef& ref, bool rebuild);

// The command run_in_terminal: starts the launch's approved text (approval_store.h) in a
// terminal; the answer names the terminal.
std::expected<std::string, std::string> run_launch(
    const LaunchRef& ref, bool rebuild, const std::optional<std::vector<std::string>>& approve,
    const std::optional<bool>& another);

// A command line to read or copy, and what of it Run leaves out (empty: nothing).
struct CommandLine {
  std::string text;
  std::string note;
};

template <>
struct JsonRecord<CommandLine> {
  static constexpr std::string_view name = "CommandLine";
  static constexpr auto members = std::make_tuple(json_member("text", &CommandLine::text),
                                                  json_member("note", &CommandLine::note));
};

// The command build_command_line: the line of the launch as edited (`config`, unsaved edits
// included), for the user to read or copy.
std::expected<CommandLine, std::string> launch_command_line(const LaunchRef& ref,
                                                            const LaunchConfig& config);

// A launcher the user chose, and the warning when it lies inside a workspace (empty: none).
struct LauncherChoice {
  std::string path;
  std::string warning;
};

template <>
struct JsonRecord<LauncherChoice> {
  static constexpr std::string_view name = "LauncherChoice";
  static constexpr auto members = std::make_tuple(json_member("path", &LauncherChoice::path),
                                                  json_member("warning", &LauncherChoice::warning));
};

// The command set_pondrel_script_path: checks the launcher against the remembered workspaces and
// `workspace`, and remembers it only when it lies in none of them.
std::expected<LauncherChoice, std::string> choose_launcher(
    const std::string& path, const std::optional<std::string>& workspace);

}  // namespace pondrel
