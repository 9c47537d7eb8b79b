/*
 * Turns a launch configuration into the arguments for a launcher script, and into one line of
 * shell text with the same content. command_line_arguments fixes the order: script, workspace and
 * launch name, then languages, agent, and the extra agent words behind "--". build_command_line
 * quotes each of those arguments and joins them with spaces. When the extra words cannot be split,
 * the error is passed up through both and no partial result is returned.
 */
#include "run/launcher_arguments.h"

namespace pondrel {

namespace {

std::string joined_langs(const LaunchConfig& config) {
  std::string joined;
  for (std::size_t i = 0; i < config.langs.size(); ++i) {
    joined += (i == 0 ? "" : ",") + config.langs[i];
  }
  return joined;
}

}  // namespace

// The yolo test comes first, so "bash" is left out only without yolo; with it the result is
// "bash-yolo".
std::optional<std::string> agent_argument(std::string_view agent, bool yolo) {
  if (yolo) {
    return std::string(agent) + "-yolo";
  }
  if (agent == "bash") {
    return std::nullopt;
  }
  return std::string(agent);
}

std::string shell_quote(std::string_view argument) {
  const auto safe = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
  };
  // An empty argument has to be quoted as '', or it would vanish from the line.
  bool plain = !argument.empty();
  for (const char c : argument) {
    plain = plain && safe(c);
  }
  if (plain) {
    return std::string(argument);
  }
  std::string quoted = "'";
  for (const char c : argument) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes the string, adds an escaped
      // quote and reopens it: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::expected<std::vector<std::string>, std::string> agent_tail_arguments(
    const LaunchConfig& config) {
  std::vector<std::string> tail;
  // Without extra arguments the "--" separator is left out too.
  if (config.agent_args.empty()) {
    return tail;
  }
  auto words = split_agent_args(config.agent_args);
  if (!words) {
    return std::unexpected(words.error());
  }
  tail.emplace_back("--");
  for (std::string& word : *words) {
    tail.push_back(std::move(word));
  }
  return tail;
}

std::string preview_only_note(const LaunchConfig& config) {
  if (config.langs.empty()) {
    return {};
  }
  return "Only in this preview: --langs " + joined_langs(config) +
         ", for running the line by hand. Run leaves it out: the launcher reads the languages "
         "from the launch file.";
}

std::expected<std::vector<std::string>, std::string> command_line_arguments(
    const std::string& script_path, const LaunchRef& ref, const LaunchConfig& config) {
  auto tail = agent_tail_arguments(config);
  if (!tail) {
    return std::unexpected(tail.error());
  }
  std::vector<std::string> args = {script_path, "--path", ref.workspace, "--launch", ref.name};
  // An empty list must skip the option name as well, or --langs would be followed by an empty
  // value.
  if (!config.langs.empty()) {
    args.emplace_back("--langs");
    args.push_back(joined_langs(config));
  }
  if (auto agent = agent_argument(config.agent, config.yolo)) {
    args.push_back(std::move(*agent));
  }
  for (std::string& word : *tail) {
    args.push_back(std::move(word));
  }
  return args;
}

std::expected<std::string, std::string> build_command_line(const std::string& script_path,
                                                           const LaunchRef& ref,
                                                           const LaunchConfig& config) {
  const auto args = command_line_arguments(script_path, ref, config);
  if (!args) {
    return std::unexpected(args.error());
  }
  std::string line;
  for (std::size_t i = 0; i < args->size(); ++i) {
    if (i > 0) {
      line += ' ';
    }
    // Quoting comes before joining, so the spaces added here are the only unquoted ones and a
    // shell splits the line back into the same arguments.
    line += shell_quote((*args)[i]);
  }
  return line;
}

}  // namespace pondrel
