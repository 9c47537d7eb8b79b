#include "engine/engine_status.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/stub_daemon.h"
#include "support/stub_programs.h"

namespace pondrel {
namespace {

using namespace std::chrono_literals;
using test::EnvGuard;
using test::StubBin;

TEST(EngineStatus, EncodesRunningEngineVersion) {
  EXPECT_EQ(Json(EngineStatus{true, "docker", "27.1.1", "docker 27.1.1"}).dump(),
            R"({"running":true,"engine":"docker","version":"27.1.1","label":"docker 27.1.1"})");
  EXPECT_EQ(Json(EngineStatus{}).dump(),
            R"({"running":false,"engine":"","version":"","label":""})");
}

// The status bar names what is installed, so that a missing engine is not taken for a stopped one.
TEST(EngineStatus, TheLabelSaysWhichEngineIsMissingOrStopped) {
  const struct {
    const char* what;
    const char* docker;  // body of the stub, or null for none
    const char* podman;
    const char* label;
  } cases[] = {
      {"docker answers", "echo 27.1.1", nullptr, "docker 27.1.1"},
      {"docker stopped", "exit 1", "exit 1", "Docker not running"},
      {"podman alone, stopped", nullptr, "exit 125", "Podman not running"},
      {"neither installed", nullptr, nullptr, "No container engine found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubBin bin;
    for (const auto& [name, body] :
         {std::pair{"docker", c.docker}, std::pair{"podman", c.podman}}) {
      if (body != nullptr) {
        bin.add(name, body);
      }
    }
    EnvGuard path("PATH", bin.path().string());
    EnvGuard docker_host("DOCKER_HOST", "unix://" + (bin / "docker.sock").string());
    EnvGuard podman_host("CONTAINER_HOST", "unix://" + (bin / "podman.sock").string());
    // No preference of the user's own puts an engine first, nor is any of theirs moved.
    EnvGuard home("HOME", bin.path().string());
    EnvGuard config("XDG_CONFIG_HOME", (bin / "config").string());
    const auto status = check_docker_status(std::nullopt);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->label, c.label);
  }
}

TEST(EngineStatus, DockerFirstThenPodmanThenNothing) {
  const std::string docker_ok =
      "[ \"$*\" = 'info --format {{.ServerVersion}}' ] || exit 9\n"
      "echo ' 27.1.1 '\n";
  const std::string podman_ok =
      "[ \"$*\" = 'info --format {{.Version.Version}}' ] || exit 9\n"
      "printf '5.0.2\\n'\n";
  const std::string hangs = "sleep 30\n";
  const std::optional<std::string> absent;
  const struct {
    const char* what;
    std::optional<std::string> docker;
    std::optional<std::string> podman;
    EngineStatus status;
  } cases[] = {
      {"docker answers", docker_ok, podman_ok, {true, "docker", "27.1.1", {}}},
      {"daemon down, podman answers",
       "echo 'Cannot connect' >&2; exit 1",
       podman_ok,
       {true, "podman", "5.0.2", {}}},
      {"daemon down, no podman", "exit 1", absent, {}},
      {"neither installed", absent, absent, {}},
      {"both fail", "exit 1", "exit 125", {}},
      {"killed by a signal", "kill -TERM $$", absent, {}},
      {"docker hangs, podman answers", hangs, podman_ok, {true, "podman", "5.0.2", {}}},
      {"both hang", hangs, hangs, {}},
      {"odd output",
       "printf '\\342\\200\\2031.2\\377\\n'",
       absent,
       {true, "docker", "1.2\xEF\xBF\xBD", {}}},
      {"empty output", "exit 0", absent, {true, "docker", "", {}}},
  };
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
    EXPECT_EQ(probe_engines({}, ProbeDepth::full, 300ms), c.status);
  }
}

// Preferences may put Podman first: it wins when both answer, and Docker is still asked when it
// does not.
TEST(EngineStatus, ThePreferredEngineWinsWhenBothAnswer) {
  const struct {
    const char* what;
    PreferredEngine preferred;
    bool podman_answers;
    EngineStatus status;
  } cases[] = {
      {"docker preferred", PreferredEngine::docker, true, {true, "docker", "27.1.1", {}}},
      {"podman preferred", PreferredEngine::podman, true, {true, "podman", "5.0.2", {}}},
      {"podman preferred but down", PreferredEngine::podman, false, {true, "docker", "27.1.1", {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubBin bin;
    bin.add("docker", "echo 27.1.1\n");
    bin.add("podman", c.podman_answers ? "echo 5.0.2\n" : "exit 125\n");
    EnvGuard path("PATH", bin.path().string());
    EXPECT_EQ(probe_engines({}, ProbeDepth::full, 10s, c.preferred), c.status);
  }
  EXPECT_EQ(preferred_engine("podman"), PreferredEngine::podman);
  EXPECT_EQ(preferred_engine(""), PreferredEngine::docker);
  EXPECT_EQ(preferred_engine("lxc"), PreferredEngine::docker);
}

// Whether a process still runs (a zombie no longer does) once a killing signal has had a few
// seconds to arrive.
bool still_alive(const std::string& pid) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    const std::string stat = test::read_file("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') {
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Both engines hanging cost one deadline, not one each: Podman is asked while Docker still
// hangs, and at the end both are killed with everything they started.
TEST(EngineStatus, BothHangingShareOneDeadlineAndLeaveNothingRunning) {
  StubBin bin{"sleep", "cat"};
  const std::string dir = bin.path().string();
  bin.add("docker", "sleep 60 & echo $! > '" + dir + "/docker-child'\necho $$ > '" + dir +
                        "/docker.pid'\nwait\n");
  bin.add("podman", "kill -0 $(cat '" + dir + "/docker.pid') 2>/dev/null && echo > '" + dir +
                        "/overlap'\nsleep 60 & echo $! > '" + dir + "/podman-child'\nwait\n");
  EnvGuard path("PATH", bin.path().string());
  EXPECT_EQ(probe_engines({}, ProbeDepth::full, 2s), EngineStatus{});
  EXPECT_TRUE(std::filesystem::exists(bin / "overlap"));
  for (const char* child : {"docker-child", "podman-child"}) {
    std::string pid = test::read_file(bin / child);
    pid.pop_back();
    EXPECT_FALSE(still_alive(pid)) << child;
  }
}

// An engine that never stops talking is cut off at a limit and counts as not answering.
TEST(EngineStatus, OutputIsReadUpToALimit) {
  StubBin bin{"yes"};
  bin.add("docker", "exec yes 1.0");
  bin.add("podman", "echo 5.0.2");
  EnvGuard path("PATH", bin.path().string());
  EXPECT_EQ(probe_engines({}, ProbeDepth::full, 10s), (EngineStatus{true, "podman", "5.0.2", {}}));
}

TEST(EngineStatus, PodmanIsNeverStartedWhenDockerAnswers) {
  StubBin bin;
  bin.add("docker", "echo 27.1.1");
  bin.add("podman", "echo started > '" + (bin / "podman-ran").string() + "'");
  EnvGuard path("PATH", bin.path().string());
  EnvGuard docker_host("DOCKER_HOST", "unix://" + (bin / "docker.sock").string());
  EnvGuard podman_host("CONTAINER_HOST", "unix://" + (bin / "podman.sock").string());
  EnvGuard home("HOME", bin.path().string());
  EnvGuard config("XDG_CONFIG_HOME", (bin / "config").string());
  EXPECT_EQ(check_docker_status(std::nullopt),
            (EngineStatus{true, "docker", "27.1.1", "docker 27.1.1"}));
  EXPECT_FALSE(std::filesystem::exists(bin / "podman-ran"));
}

// The poll's probe asks each program for its version, not its info.
TEST(EngineStatus, QuickProbeAsksForTheVersion) {
  StubBin bin;
  bin.add("docker", "[ \"$*\" = 'version --format {{.Server.Version}}' ] || exit 9\necho 27.1.1\n");
  bin.add("podman", "[ \"$*\" = 'version --format {{.Client.Version}}' ] || exit 9\necho 5.0.2\n");
  EnvGuard path("PATH", bin.path().string());
  EXPECT_EQ(probe_engines({}, ProbeDepth::quick, 10s),
            (EngineStatus{true, "docker", "27.1.1", {}}));
  bin.add("docker", "exit 1");
  EXPECT_EQ(probe_engines({}, ProbeDepth::quick, 10s), (EngineStatus{true, "podman", "5.0.2", {}}));
}

// Docker's program hanging does not hold Podman's answer back until the deadline (a fault here
// shows as a test that hangs).
TEST(EngineStatus, APodmanAnswerDoesNotWaitForAHangingDocker) {
  StubBin bin{"sleep"};
  bin.add("docker", "sleep 600");
  bin.add("podman", "echo 5.0.2");
  EnvGuard path("PATH", bin.path().string());
  EXPECT_EQ(probe_engines({}, ProbeDepth::full, 600s), (EngineStatus{true, "podman", "5.0.2", {}}));
}

// A daemon answering on its socket is a sure sign: its program is not started. A socket that
// is missing, refuses, says nothing or answers something else leaves the question to the
// program.
TEST(EngineStatus, TheSocketIsAskedBeforeTheProgram) {
  const std::optional<std::string> silent;
  const struct {
    const char* what;
    std::optional<std::string> docker_daemon;  // unset: no socket at all
    bool docker_silent;
    std::optional<std::string> podman_daemon;
    EngineStatus status;
    bool docker_program_ran;
  } cases[] = {
      {"docker's daemon answers",
       test::StubDaemon::reply(200, R"({"Version":" 27.2.0 ","ApiVersion":"1.46"})"),
       false,
       std::nullopt,
       {true, "docker", "27.2.0", {}},
       false},
      {"no socket", std::nullopt, false, std::nullopt, {true, "docker", "27.1.1", {}}, true},
      {"an error status",
       test::StubDaemon::reply(500, R"({"message":"busy"})"),
       false,
       std::nullopt,
       {true, "docker", "27.1.1", {}},
       true},
      {"not JSON",
       test::StubDaemon::reply(200, "OK"),
       false,
       std::nullopt,
       {true, "docker", "27.1.1", {}},
       true},
      {"no version",
       test::StubDaemon::reply(200, R"({"Version":""})"),
       false,
       std::nullopt,
       {true, "docker", "27.1.1", {}},
       true},
      {"not HTTP",
       std::string("hello\r\n\r\n"),
       false,
       std::nullopt,
       {true, "docker", "27.1.1", {}},
       true},
      {"accepts and says nothing",
       silent,
       true,
       std::nullopt,
       {true, "docker", "27.1.1", {}},
       true},
      {"podman's daemon answers first",
       std::nullopt,
       false,
       test::StubDaemon::reply(200, R"({"Version":"5.2.1"})"),
       {true, "docker", "27.1.1", {}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubBin bin;
    const auto ran = bin / "docker-ran";
    bin.add("docker", "echo > '" + ran.string() + "'\necho 27.1.1\n");
    std::optional<test::StubDaemon> docker_daemon;
    std::optional<test::StubDaemon> podman_daemon;
    if (c.docker_daemon || c.docker_silent) {
      docker_daemon.emplace(bin / "docker.sock", c.docker_daemon);
    }
    if (c.podman_daemon) {
      podman_daemon.emplace(bin / "podman.sock", c.podman_daemon);
    }
    EnvGuard path("PATH", bin.path().string());
    EXPECT_EQ(probe_engines({bin / "docker.sock", bin / "podman.sock"}, ProbeDepth::quick, 10s),
              c.status);
    EXPECT_EQ(std::filesystem::exists(ran), c.docker_program_ran);
  }
}

// With Docker's program failing, Podman's daemon answers for it; with both daemons silent and
// no programs at all, nothing answers before the deadline.
TEST(EngineStatus, PodmansSocketAnswersWhenDockerFails) {
  StubBin bin;
  bin.add("docker", "exit 1");
  EnvGuard path("PATH", bin.path().string());
  {
    const test::StubDaemon podman(bin / "podman.sock",
                                  test::StubDaemon::reply(200, R"({"Version":"5.2.1"})"));
    EXPECT_EQ(probe_engines({bin / "docker.sock", bin / "podman.sock"}, ProbeDepth::full, 10s),
              (EngineStatus{true, "podman", "5.2.1", {}}));
    EXPECT_EQ(podman.connections(), 1);
  }
  std::filesystem::remove(bin / "docker");
  const test::StubDaemon docker(bin / "docker.sock", std::nullopt);
  const test::StubDaemon podman(bin / "podman.sock", std::nullopt);
  EXPECT_EQ(probe_engines({bin / "docker.sock", bin / "podman.sock"}, ProbeDepth::full, 300ms),
            EngineStatus{});
}

}  // namespace
}  // namespace pondrel
