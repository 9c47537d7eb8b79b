/*
 * Calls commands through a real Dispatcher with a NUL placed in one path argument at a time, and
 * expects each call to be refused with an exact message. A table pairs a command with otherwise
 * valid arguments and the keys to spoil. When all rows are done, the folder on disk is compared
 * with its starting state, so a handler that ran and wrote there would be noticed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch/launch_config.h"
#include "lib/dispatcher.h"
#include "support/dispatcher_call.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

using test::call;

// The system cuts a path at a NUL: "<dir>/victim.txt\0" would name victim.txt. Every text that
// becomes a path or a program is refused before its handler runs, in every command.
TEST(PathArguments, ANulInAnyOfThemIsRefusedBeforeTheDiskIsTouched) {
  const test::TempDir dir;
  // Whatever a command derives from HOME then also lands in the temporary folder, where the count
  // at the end would find it.
  const test::EnvGuard home("HOME", dir.path().string());
  const fs::path victim = dir / "victim.txt";
  test::write_file(victim, "keep");
  // The length must be given: std::string("\0") stops at the NUL and is empty, which would leave
  // the plain path of the victim.
  const std::string cut = victim.string() + std::string("\0", 1);
  // This folder is not created, so a command that made it would add a second entry to the final
  // count.
  const std::string clean = (dir / "ws").string();
  const Json config = LaunchConfig{};

  struct Case {
    const char* command;
    Json args;  // valid apart from the NUL put into each path argument in turn
    std::vector<const char*> paths;
  };
  const Case cases[] = {
      {"validate_workspace_path", {{"path", clean}}, {"path"}},
      {"list_launches", {{"workspace", clean}}, {"workspace"}},
      {"load_launch", {{"workspace", clean}, {"name", "a"}, {"shared", true}}, {"workspace"}},
      {"read_launch", {{"workspace", clean}, {"name", "a"}, {"shared", true}}, {"workspace"}},
      {"review_launch", {{"workspace", clean}, {"name", "a"}, {"shared", true}}, {"workspace"}},
      {"save_launch",
       {{"workspace", clean}, {"name", "a"}, {"shared", true}, {"config", config}},
       {"workspace"}},
      {"delete_launch", {{"workspace", clean}, {"name", "a"}, {"shared", true}}, {"workspace"}},
      {"rename_launch",
       {{"workspace", clean}, {"oldName", "a"}, {"newName", "b"}, {"shared", true}},
       {"workspace"}},
      {"move_launch",
       {{"workspace", clean}, {"name", "a"}, {"fromShared", true}, {"toShared", false}},
       {"workspace"}},
      {"discover_profiles", {{"workspace", clean}}, {"workspace"}},
      {"build_command_line",
       {{"scriptPath", "/bin/true"}, {"workspace", clean}, {"launchName", "a"}, {"config", config}},
       {"scriptPath", "workspace", "launchName"}},
      {"run_in_terminal",
       {{"scriptPath", "/bin/true"},
        {"workspace", clean},
        {"launchName", "a"},
        {"config", config},
        {"rebuild", false}},
       {"scriptPath", "workspace", "launchName"}},
      {"run_clean",
       {{"scriptPath", "/bin/true"}, {"global", false}, {"workspace", clean}},
       {"scriptPath", "workspace"}},
  };
  const AppState state;
  Dispatcher dispatcher(state, command_table(), 1);
  for (const Case& c : cases) {
    for (const char* key : c.paths) {
      SCOPED_TRACE(std::string(c.command) + " " + key);
      // A fresh copy for each key keeps the other paths valid, so the error can name only the key
      // under test.
      Json args = c.args;
      // The string_view makes this a comparison of text, not of pointers. A launch name gets three
      // bytes, "a", NUL and "b", instead of a path.
      args[key] = key == std::string_view("launchName") ? std::string("a\0b", 3) : cut;
      const auto result = call(dispatcher, c.command, args);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "invalid args `" + std::string(key) + "` for command `" +
                                    c.command + "`: path contains a NUL character");
    }
  }
  EXPECT_EQ(test::read_file(victim), "keep");
  // The iterator leaves out "." and "..", so 1 means victim.txt alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace pondrel
