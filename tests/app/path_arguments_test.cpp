#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "app/command_table.h"
#include "dispatch/dispatcher.h"
#include "launch/launch_config.h"
#include "launch/launch_ref.h"
#include "launcher/preferences.h"
#include "support/dispatcher_call.h"
#include "support/temp_dir.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

using test::call;

// An argument with one of these names names a file, a folder or a program (a launch name
// becomes a file name; "prefer" is a launch's reference; the preferences name the launcher and
// the terminal): the row must declare it a path.
bool names_a_path(std::string_view name) {
  return name == "path" || name == "workspace" || name == "scriptPath" || name == "launchName" ||
         name == "ref" || name == "prefer" || name == "preferences" || name == "terminal" ||
         name == "terminalCommand";
}

TEST(PathArguments, EveryArgumentNamingAPathIsDeclaredOne) {
  for (const Command& command : command_table()) {
    for (const ArgumentContract& arg : command.args) {
      SCOPED_TRACE(std::string(command.name) + " " + std::string(arg.name));
      EXPECT_EQ(arg.is_path, names_a_path(arg.name));
    }
  }
}

// The system cuts a path at a NUL: "<dir>/victim.txt\0" would name victim.txt. Every text that
// becomes a path or a program is refused before its handler runs, in every command: each path
// argument of the table in turn holds one, the others valid values of their types.
TEST(PathArguments, ANulInAnyOfThemIsRefusedBeforeTheDiskIsTouched) {
  const test::TempDir dir;
  const test::EnvGuard home("HOME", dir.path().string());
  const fs::path victim = dir / "victim.txt";
  test::write_file(victim, "keep");
  const std::string cut = victim.string() + std::string("\0", 1);
  const std::string clean = (dir / "ws").string();
  const std::map<std::string, Json, std::less<>> valid = {
      {"string", "a"},
      {"boolean", false},
      {"number", 0},
      {"string[]", Json::array()},
      {"LaunchConfig", LaunchConfig{}},
      {"WorkspacesFile", WorkspacesFile{}},
      {"LaunchListEntry[]", Json::array()},
  };
  // A launch's reference cut in its workspace or in its name.
  const auto with_nul_in = [&](const ArgumentContract& arg) {
    if (arg.type == "LaunchRef") {
      return Json(LaunchRef{.workspace = cut, .name = "a"});
    }
    if (arg.type == "Preferences") {
      return Json(Preferences{cut, "", "", ""});
    }
    return Json(cut);
  };
  const auto clean_value = [&](const ArgumentContract& arg) {
    if (arg.type == "LaunchRef") {
      return Json(LaunchRef{.workspace = clean, .name = "a"});
    }
    if (arg.type == "Preferences") {
      return Json(Preferences{clean, "", "", ""});
    }
    return Json(clean);
  };

  const AppState state;
  Dispatcher dispatcher(state, command_table(), 1);
  std::size_t checked = 0;
  for (const Command& command : command_table()) {
    Json args = Json::object();
    for (const ArgumentContract& arg : command.args) {
      if (arg.is_path) {
        args[std::string(arg.name)] = clean_value(arg);
        continue;
      }
      const auto value = valid.find(arg.type);
      ASSERT_NE(value, valid.end()) << "no valid value for " << arg.type;
      args[std::string(arg.name)] = value->second;
    }
    for (const ArgumentContract& arg : command.args) {
      if (!arg.is_path) {
        continue;
      }
      SCOPED_TRACE(std::string(command.name) + " " + std::string(arg.name));
      Json with_nul = args;
      with_nul[std::string(arg.name)] = with_nul_in(arg);
      const auto result = call(dispatcher, command.name, with_nul);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "invalid args `" + std::string(arg.name) + "` for command `" +
                                    std::string(command.name) + "`: path contains a NUL character");
      ++checked;
    }
  }
  EXPECT_GT(checked, 0U);
  EXPECT_EQ(test::read_file(victim), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace pondrel
