#include "app/startup_prefetch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/command_table.h"
#include "launch/launch_config.h"
#include "launch/launch_paths.h"
#include "launch/launch_ref.h"
#include "support/dispatcher_call.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::call;

// The launch read ahead is what the page gets while nothing the app did since could have changed
// it; a hand edit made after the read shows which answer the page got.
TEST(StartupPrefetch, ThePagesFirstLaunchReadIsAnsweredAheadUnlessAWriteCameBetween) {
  struct Case {
    const char* situation;
    bool given;           // the workspace named on the command line, else the last used one
    const char* between;  // a command sent before the page's read, or ""
    bool read_ahead;      // the page gets the launch as read ahead
  };
  const Case cases[] = {
      {"named on the command line", true, "", true},
      {"last used", false, "", true},
      {"after the registry was saved", true, "save_workspaces", true},
      {"after another launch was saved", true, "save_launch", false},
      {"after the page read another launch first", true, "read_launch", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const test::TempDir dir;
    const test::EnvGuard home("HOME", dir.path().string());
    // The engine probe started ahead finds no engine at once.
    const test::EnvGuard path("PATH", dir.path().string());
    const std::string workspace = (dir / "ws").string();
    std::filesystem::create_directory(workspace);
    const Json registry = {{"workspaces", Json::array({{{"path", workspace}}})},
                           {"lastUsed", workspace}};
    {
      const AppState none;
      Dispatcher setup(none, command_table(), 1);
      ASSERT_TRUE(call(setup, "save_launch",
                       {{"ref", LaunchRef{workspace, "dev", false}}, {"config", LaunchConfig{}}})
                      .has_value());
      ASSERT_TRUE(call(setup, "save_workspaces", {{"data", registry}}).has_value());
    }

    const AppState state(c.given ? workspace : "");
    Dispatcher dispatcher(state, command_table(), 2);
    prefetch_startup(dispatcher, state);
    dispatcher.finish_serial_commands();
    const auto file = launch_file_path(workspace, "dev", false);
    const std::string as_read = launch_fingerprint(test::read_file(file));
    std::ofstream(file, std::ios::app) << "# edited by hand\n";

    const std::string between = c.between;
    if (between == "save_workspaces") {
      ASSERT_TRUE(call(dispatcher, "save_workspaces", {{"data", registry}}).has_value());
    } else if (between == "save_launch") {
      ASSERT_TRUE(call(dispatcher, "save_launch",
                       {{"ref", LaunchRef{workspace, "x", true}}, {"config", LaunchConfig{}}})
                      .has_value());
    } else if (between == "read_launch") {
      (void)call(dispatcher, "read_launch", {{"ref", LaunchRef{workspace, "x", false}}});
    }
    // The page writes the members in its own order.
    const auto read =
        call(dispatcher, "read_launch",
             {{"ref", Json{{"shared", false}, {"name", "dev"}, {"workspace", workspace}}}});
    ASSERT_TRUE(read.has_value()) << read.error();
    const std::string now = launch_fingerprint(test::read_file(file));
    EXPECT_EQ(read->at("fingerprint"), Json(c.read_ahead ? as_read : now));
  }
}

}  // namespace
}  // namespace pondrel
