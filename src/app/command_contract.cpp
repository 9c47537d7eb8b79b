/*
 * Describes as one JSON object what the page needs to know of the C++ side: the commands, the
 * records they use, the launch fields and the fixed option values, shortcuts and error texts.
 * command_contract walks the command table once, and each command adds its record types to a
 * shared list that is rendered after the walk. The rest is read from the constants and field
 * tables of the included headers, so a change there reaches the page without an edit here.
 */
#include "app/command_contract.h"

#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_config.h"
#include "launch/launch_desktop.h"
#include "launch/launch_fields.h"
#include "launch/launch_options.h"
#include "launch/launch_pins.h"
#include "launch/launch_store.h"
#include "launcher/launcher_location.h"
#include "run/terminal_runner.h"
#include "run/terminal_window.h"
#include "shell/shortcuts.h"

namespace pondrel {

namespace {

// The switch has no default, so a compiler that checks enum switches can report a new Runs value
// without a name; the return after it only covers values outside the enum.
std::string_view runs_name(Runs runs) {
  switch (runs) {
    case Runs::sync:
      return "sync";
    case Runs::serial:
      return "serial";
    case Runs::async:
      return "async";
    case Runs::watch:
      return "watch";
  }
  return "sync";
}

template <std::size_t N>
Json texts(const std::array<std::string_view, N>& values) {
  return Json(std::vector<std::string_view>(values.begin(), values.end()));
}

Json launch_fields() {
  // The defaults come from serialising a default-constructed LaunchConfig, the same source as
  // "launchDefaults" below, so the two agree.
  const Json defaults = LaunchConfig{};
  Json fields = Json::array();
  for_each_launch_field([&](const auto& field) {
    Json described = {{"key", field.json_key}, {"label", field.label}, {"fileKey", field.file_key}};
    if (!field.alias.empty()) {
      described["alias"] = field.alias;
    }
    // A field whose key is not in the default record gets no "default" at all, just as one without
    // an alias gets no "alias"; a reader must accept both being absent.
    if (defaults.contains(field.json_key)) {
      described["default"] = defaults.at(field.json_key);
    }
    fields.push_back(std::move(described));
  });
  return fields;
}

// The app's keys as the user reads them, for the page's help.
Json shortcuts() {
  Json keys = Json::array();
  for (const Shortcut& shortcut : kShortcuts) {
    keys.push_back({{"name", shortcut.name},
                    {"keys", shortcut_keys(shortcut.accelerator)},
                    {"title", shortcut.title},
                    {"section", shortcut.section}});
  }
  return keys;
}

Json error_text(std::string_view name, std::string_view text, bool prefix) {
  return {{"name", name}, {"text", text}, {"prefix", prefix}};
}

}  // namespace

Json command_contract(std::span<const Command> table) {
  JsonRecordList records;
  // What the page builds itself, though no command answers it alone.
  records.add<LaunchConfig>();
  Json commands = Json::array();
  for (const Command& command : table) {
    // Starts as an explicit array, so a command without arguments is described with an empty list
    // and not null.
    Json args = Json::array();
    for (const ArgumentContract& arg : command.args) {
      args.push_back({{"name", arg.name},
                      {"type", arg.type},
                      {"optional", arg.optional},
                      {"path", arg.is_path}});
    }
    commands.push_back({{"name", command.name},
                        {"runs", runs_name(command.runs)},
                        {"args", std::move(args)},
                        {"answer", command.answer}});
    // Has to run for each command before records.json() is called below, or that command's types
    // would be missing from "records".
    command.add_records(records);
  }
  Json needs = Json::array();
  // Only the keys go out; whatever else a member of the table holds stays on this side.
  for (const auto& member : kHiddenValueNeeds) {
    needs.push_back(member.key);
  }
  return {
      {"commands", std::move(commands)},
      {"records", records.json()},
      {"launchFields", launch_fields()},
      {"launchDefaults", Json(LaunchConfig{})},
      {"options",
       {{"agents", texts(kAgents)},
        {"gpu", texts(kGpuValues)},
        {"volumeModes", texts(kVolumeModes)},
        {"languages", texts(kLanguages)},
        {"noLanguages", kNoLanguages}}},
      {"hiddenValue", {{"needs", std::move(needs)}, {"secretKeyWords", texts(kSecretKeyWords)}}},
      {"shortcuts", shortcuts()},
      {"errors", Json::array({error_text("CHANGED_ON_DISK", kChangedOnDisk, false),
                              error_text("NEEDS_REVIEW", kNeedsReview, false),
                              error_text("LAUNCHER_NOT_FOUND", kLauncherNotFound, true),
                              error_text("NO_TERMINAL", kNoTerminal, true),
                              error_text("NO_TRASH", kNoTrash, true),
                              error_text("ALREADY_RUNNING", kAlreadyRunning, true)})},
  };
}

}  // namespace pondrel
