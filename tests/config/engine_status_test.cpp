/*
 * Checks the encoding of an engine's status and the order in which docker and podman are probed.
 * Shell stubs stand in for both engines, and PATH is pointed at their folder, so the result
 * depends on what each stub prints, how it exits and whether it exits in time.
 */
#include "config/engine_status.h"

#include <gtest/gtest.h>

#include "terminal/stub_programs.h"

namespace pondrel {
namespace {

using namespace std::chrono_literals;
using test::EnvGuard;
using test::StubBin;

TEST(EngineStatus, EncodesRunningEngineVersion) {
  EXPECT_EQ(Json(EngineStatus{true, "docker", "27.1.1"}).dump(),
            R"({"running":true,"engine":"docker","version":"27.1.1"})");
  EXPECT_EQ(Json(EngineStatus{}).dump(), R"({"running":false,"engine":"","version":""})");
}

TEST(EngineStatus, DockerFirstThenPodmanThenNothing) {
  // A stub exits with 9 on other arguments, so a changed query makes that engine look down.
  const std::string docker_ok =
      "[ \"$*\" = 'info --format {{.ServerVersion}}' ] || exit 9\n"
      "echo ' 27.1.1 '\n";
  const std::string podman_ok =
      "[ \"$*\" = 'info --format {{.Version.Version}}' ] || exit 9\n"
      "printf '5.0.2\\n'\n";
  const std::string hangs = "sleep 30\n";
  const std::optional<std::string> absent;
  // An absent program gets no stub, which differs from one that is there and fails.
  const struct {
    const char* what;
    std::optional<std::string> docker;
    std::optional<std::string> podman;
    EngineStatus status;
  } cases[] = {
      {"docker answers", docker_ok, podman_ok, {true, "docker", "27.1.1"}},
      {"daemon down, podman answers",
       "echo 'Cannot connect' >&2; exit 1",
       podman_ok,
       {true, "podman", "5.0.2"}},
      {"daemon down, no podman", "exit 1", absent, {}},
      {"neither installed", absent, absent, {}},
      {"both fail", "exit 1", "exit 125", {}},
      {"killed by a signal", "kill -TERM $$", absent, {}},
      {"docker hangs, podman answers", hangs, podman_ok, {true, "podman", "5.0.2"}},
      {"both hang", hangs, hangs, {}},
      {"odd output",
       "printf '\\342\\200\\2031.2\\377\\n'",
       absent,
       {true, "docker", "1.2\xEF\xBF\xBD"}},
      {"empty output", "exit 0", absent, {true, "docker", ""}},
  };
  // In the odd output case the leading em space is trimmed and the stray byte 0xFF becomes U+FFFD.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubBin bin{"sleep"};
    if (c.docker) {
      bin.add("docker", *c.docker);
    }
    if (c.podman) {
      bin.add("podman", *c.podman);
    }
    EnvGuard path("PATH", bin.path().string());
    // A hanging stub sleeps 30 s, far beyond the 300 ms limit.
    EXPECT_EQ(probe_engines(300ms), c.status);
  }
}

TEST(EngineStatus, PodmanIsNeverStartedWhenDockerAnswers) {
  StubBin bin;
  bin.add("docker", "echo 27.1.1");
  // The marker file appears only if podman is run at all.
  bin.add("podman", "echo started > '" + (bin / "podman-ran").string() + "'");
  EnvGuard path("PATH", bin.path().string());
  EXPECT_EQ(check_docker_status(), (EngineStatus{true, "docker", "27.1.1"}));
  EXPECT_FALSE(std::filesystem::exists(bin / "podman-ran"));
}

}  // namespace
}  // namespace pondrel
