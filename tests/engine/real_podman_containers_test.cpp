// The agents list and Stop against the distribution's podman running real containers, where it
// can: its storage, state and configuration live in a temporary folder, so that the user's own
// podman is untouched, and a busybox root file system is the only image.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_containers.h"
#include "platform/process.h"
#include "run/running_agents.h"
#include "support/stub_programs.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

constexpr const char* kTestImage = "localhost/pondrel-test-busybox";

// runc refuses the resource limits podman asks for where the machine's own limits are lower (as
// in many build containers): the runtime podman calls drops them from the bundle first.
constexpr const char* kRuntimeWrapper = R"(#!/bin/sh
bundle=
previous=
for a in "$@"; do
  if [ "$previous" = --bundle ] || [ "$previous" = -b ]; then bundle=$a; fi
  previous=$a
done
if [ -n "$bundle" ] && [ -f "$bundle/config.json" ]; then
  sed -i 's/"rlimits":\[[^]]*\]/"rlimits":[]/' "$bundle/config.json"
fi
exec runc "$@"
)";

class RealPodman : public ::testing::Test {
 protected:
  void SetUp() override {
    podman_ = platform::find_program("podman");
    const auto runc = platform::find_program("runc");
    if (!podman_ || !runc || !std::filesystem::exists(kBusybox)) {
      GTEST_SKIP() << "needs podman, runc and busybox-static (Debian packages of those names): "
                      "the agents list was checked against stand-in engines only";
    }
    for (const char* folder :
         {"storage", "run", "tmp", "root/bin", "work", "workshop", "runtime-dir"}) {
      std::filesystem::create_directories(dir_ / folder);
    }
    std::filesystem::copy_file(kBusybox, dir_ / "root/bin/busybox");
    std::filesystem::create_symlink("busybox", dir_ / "root/bin/sh");
    std::filesystem::create_symlink("busybox", dir_ / "root/bin/sleep");
    test::write_program(dir_ / "runtime", kRuntimeWrapper);
    test::write_file(dir_ / "storage.conf", "[storage]\ndriver = \"vfs\"\ngraphroot = \"" +
                                                (dir_ / "storage").string() + "\"\nrunroot = \"" +
                                                (dir_ / "run").string() + "\"\n");
    test::write_file(dir_ / "containers.conf",
                     "[engine]\nruntime = \"wrapped\"\ntmp_dir = \"" + (dir_ / "tmp").string() +
                         "\"\nevents_logger = \"none\"\ncgroup_manager = \"cgroupfs\"\n"
                         "[engine.runtimes]\nwrapped = [\"" +
                         (dir_ / "runtime").string() + "\"]\n");
    // Podman's own settings: the product asks the `podman` on PATH as it is.
    storage_.emplace("CONTAINERS_STORAGE_CONF", (dir_ / "storage.conf").string());
    conf_.emplace("CONTAINERS_CONF", (dir_ / "containers.conf").string());
    const auto packed =
        podman({"import", "--quiet", (dir_ / "root.tar").string(), kTestImage},
               {"tar", "-C", (dir_ / "root").string(), "-cf", (dir_ / "root.tar").string(), "."});
    if (!packed) {
      GTEST_SKIP() << "podman import failed here: " << last_error_;
    }
    used_ = true;
  }

  void TearDown() override {
    if (used_) {
      // The containers' mounts go with them; the folder then goes with the fixture.
      podman({"rm", "--force", "--all", "--time", "0"});
    }
  }

  // Runs podman (after `first`, when given) with the fixture's settings; its standard output
  // when it succeeded, else nullopt with the error kept in last_error_.
  std::optional<std::string> podman(const std::vector<std::string>& args,
                                    const std::vector<std::string>& first = {}) {
    platform::RunOptions options;
    options.time_limit = std::chrono::seconds(120);
    if (!first.empty()) {
      const auto before = platform::run_process(
          first.front(), std::vector<std::string>(first.begin() + 1, first.end()), options);
      if (!before || !before->succeeded()) {
        last_error_ = before ? before->err : before.error();
        return std::nullopt;
      }
    }
    const auto result = platform::run_process(podman_->string(), args, options);
    if (!result || !result->succeeded()) {
      last_error_ = result ? result->err : result.error();
      return std::nullopt;
    }
    return result->out;
  }

  // The stand-in launcher: a container that mounts `folder` and waits, stopping at once on
  // SIGTERM. Its id; the test is skipped where podman cannot run containers.
  std::string start_agent(const std::filesystem::path& folder) {
    const auto id =
        podman({"run", "--detach", "--network", "none", "--volume", folder.string() + ":/workspace",
                kTestImage, "/bin/sh", "-c", "trap 'exit 0' TERM; sleep 1000 & wait"});
    if (!id) {
      return {};
    }
    return std::string(id->substr(0, id->find('\n')));
  }

  std::string state_of(const std::string& id) {
    const auto state = podman({"inspect", "--format", "{{.State.Status}}", id});
    return state ? state->substr(0, state->find('\n')) : "gone";
  }

  static constexpr const char* kBusybox = "/bin/busybox";
  test::TempDir dir_;
  std::filesystem::path workspace_ = dir_ / "work";
  std::optional<std::filesystem::path> podman_;
  std::optional<test::EnvGuard> storage_;
  std::optional<test::EnvGuard> conf_;
  // Run history of this test alone.
  test::EnvGuard state_home_{"XDG_STATE_HOME", (dir_ / "state").string()};
  test::EnvGuard runtime_dir_{"XDG_RUNTIME_DIR", (dir_ / "runtime-dir").string()};
  std::string last_error_;
  bool used_ = false;
};

TEST_F(RealPodman, ListsAndStopsTheAgentOfTheWorkspace) {
  const std::string agent = start_agent(workspace_);
  const std::string beside = agent.empty() ? "" : start_agent(dir_ / "workshop");
  if (beside.empty()) {
    GTEST_SKIP() << "podman cannot run a container on this machine: " << last_error_;
  }

  const auto containers = list_workspace_containers(workspace_);
  EXPECT_NE(std::ranges::find(containers.engines, "podman"), containers.engines.end());
  ASSERT_EQ(containers.containers.size(), 1u);
  EXPECT_EQ(containers.containers[0].mounts, std::vector<std::string>{workspace_.string()});

  const auto listed = list_agents(workspace_.string());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->agents.size(), 1u);
  const RunningAgent& seen = listed->agents[0];
  EXPECT_EQ(seen.engine, "podman");
  EXPECT_EQ(seen.id, agent);
  EXPECT_EQ(seen.state, "running");
  EXPECT_EQ(seen.image, std::string(kTestImage) + ":latest");
  EXPECT_NE(seen.started, 0u);

  ASSERT_TRUE(stop_agent(workspace_.string(), "podman", agent));
  EXPECT_EQ(state_of(agent), "exited");
  EXPECT_EQ(state_of(beside), "running");
  const auto after = list_agents(workspace_.string());
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->agents.empty());
}

TEST_F(RealPodman, RefusesToStopAContainerOfAnotherFolder) {
  const std::string beside = start_agent(dir_ / "workshop");
  if (beside.empty()) {
    GTEST_SKIP() << "podman cannot run a container on this machine: " << last_error_;
  }

  const auto refused = stop_agent(workspace_.string(), "podman", beside);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("does not mount the workspace"), std::string::npos)
      << refused.error();
  EXPECT_EQ(state_of(beside), "running");
}

}  // namespace
}  // namespace pondrel
