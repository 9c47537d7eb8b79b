// The probes and the diagnosis against the distribution's own podman, where it is installed
// and answers `podman info` (containers need not start): a real engine's output, not a stub's.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine_diagnosis.h"
#include "engine/engine_status.h"
#include "platform/process.h"
#include "support/stub_programs.h"

namespace pondrel {
namespace {

TEST(RealEngine, PodmanIsSeenAndDiagnosedAsRunning) {
  const auto podman = platform::find_program("podman");
  if (!podman) {
    GTEST_SKIP() << "podman is not installed (Debian package podman): the probes were checked "
                    "against stubs only";
  }
  platform::RunOptions options;
  options.time_limit = std::chrono::seconds(60);
  const auto direct = platform::run_process(podman->string(),
                                            {"info", "--format", "{{.Version.Version}}"}, options);
  if (!direct || !direct->succeeded()) {
    GTEST_SKIP() << "podman info does not answer on this machine: "
                 << (direct ? direct->err : direct.error());
  }
  // The real podman beside a docker whose daemon is down, whatever else the machine has.
  test::StubBin bin;
  std::filesystem::create_symlink(*podman, bin / "podman");
  bin.add("docker", "echo 'Cannot connect to the Docker daemon' >&2; exit 1");
  test::EnvGuard path("PATH", bin.path().string() + ":/usr/sbin:/usr/bin:/sbin:/bin");

  const EngineStatus status = probe_engines({}, ProbeDepth::full, std::chrono::seconds(60));
  EXPECT_EQ(status,
            (EngineStatus{true, "podman", direct->out.substr(0, direct->out.find('\n')), {}}));
  const auto diagnosis = diagnose_engine();
  ASSERT_TRUE(diagnosis);
  EXPECT_EQ(diagnosis->state, "podman");
}

}  // namespace
}  // namespace pondrel
