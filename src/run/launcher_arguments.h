#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch/agent_words.h"
#include "launch/launch_config.h"
#include "launch/launch_ref.h"

namespace pondrel {

// The launcher's agent word: the agent with "-yolo" appended when auto-approve is on; none for
// a plain "bash" without it.
std::optional<std::string> agent_argument(std::string_view agent, bool yolo);

// One argument as a POSIX shell word that reads back as exactly that argument.
std::string shell_quote(std::string_view argument);

// "--" and the words of `agent_args`, or nothing when the text is empty. The "--" stays even
// when the text holds no word.
std::expected<std::vector<std::string>, std::string> agent_tail_arguments(
    const LaunchConfig& config);

// The launcher's arguments for a preview: script, "--path", "--launch", "--langs" when there
// are languages, the agent word, then the agent's own arguments.
std::expected<std::vector<std::string>, std::string> command_line_arguments(
    const std::string& script_path, const LaunchRef& ref, const LaunchConfig& config);

// What the preview holds that a run leaves out, said for its reader; empty when nothing.
std::string preview_only_note(const LaunchConfig& config);

// Those arguments shell-quoted and joined with single spaces.
std::expected<std::string, std::string> build_command_line(const std::string& script_path,
                                                           const LaunchRef& ref,
                                                           const LaunchConfig& config);

}  // namespace pondrel
