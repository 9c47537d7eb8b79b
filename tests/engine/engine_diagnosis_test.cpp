/*
 * Checks how the answers of Docker and Podman become a diagnosis: a state, the engine it concerns,
 * a sentence for the user and the commands that would help. The first two tests pass hand-built
 * answers straight to diagnose_engines, so they start no process and can compare exact wording.
 * The last goes through diagnose_engine, which finds its programs on PATH, and so replaces PATH
 * with a folder of stub scripts and compares the state alone.
 */
#include "engine/engine_diagnosis.h"

#include <gtest/gtest.h>

#include "support/stub_programs.h"

namespace pondrel {
namespace {

using test::EnvGuard;
using test::StubBin;

// Short made-up commands stand in for real ones, so the expected values don't depend on the
// system's package manager. {group} is a placeholder filled in by the diagnosis: with group
// "wheel" the fix reads "join wheel".
const EngineFixes kFixes{"install docker", "install podman", "start docker", "join {group}",
                         "start podman"};

// The expected fix list when one engine needs one command. The nothing-installed case spells out
// its own list because its labels name the engines.
std::vector<EngineFix> mend(const char* command) {
  return {{"To mend it, run:", command}};
}

TEST(EngineDiagnosis, SaysWhatIsWrongAndTheCommandThatMendsIt) {
  const EngineAnswer answers = {true, true, ""};
  const EngineAnswer absent = {false, false, ""};
  // The message ends in a newline that the expected summary lacks, so the diagnosis must trim it
  // before quoting.
  const EngineAnswer stopped = {
      true, false,
      "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon "
      "running?\n"};
  // Like the stopped message, this one mentions the Docker daemon; the refusal of permission is
  // what must select "no-permission" and the advice about groups.
  const EngineAnswer denied = {
      true, false,
      "permission denied while trying to connect to the Docker daemon socket at "
      "unix:///var/run/docker.sock: Get \"http://...\": dial unix: connect: permission denied\n"};
  // Sets the two flags by name and leaves the rest at their defaults. The result is "stopped" with
  // no fix offered, unlike a daemon that is down.
  const EngineAnswer flooded = [] {
    EngineAnswer answer;
    answer.installed = true;
    answer.flooded = true;
    return answer;
  }();
  const struct {
    const char* what;
    EngineAnswer docker;
    EngineAnswer podman;
    std::optional<std::string> group;
    EngineDiagnosis expected;
  } cases[] = {
      {"docker runs",
       answers,
       answers,
       std::nullopt,
       {"running", "docker", "Docker is running.", {}}},
      {"podman answers in its place",
       stopped,
       answers,
       std::nullopt,
       {"podman", "podman", "Podman is running; the launcher uses it in place of Docker.", {}}},
      {"no permission to the socket",
       denied,
       absent,
       "docker",
       {"no-permission", "docker",
        "Docker is running, but you may not use its socket: join the \"docker\" group, then log "
        "out and back in.",
        mend("join docker")}},
      {"the socket's own group",
       denied,
       absent,
       "wheel",
       {"no-permission", "docker",
        "Docker is running, but you may not use its socket: join the \"wheel\" group, then log "
        "out and back in.",
        mend("join wheel")}},
      {"daemon stopped",
       stopped,
       absent,
       std::nullopt,
       {"stopped", "docker",
        "Docker is installed but its daemon is not running: Cannot connect to the Docker daemon "
        "at unix:///var/run/docker.sock. Is the docker daemon running?",
        mend("start docker")}},
      {"podman alone, not answering",
       absent,
       {true, false, "Error: no machine\nmore\n"},
       std::nullopt,
       {"stopped", "podman", "Podman is installed but does not answer: Error: no machine",
        mend("start podman")}},
      {"docker floods its output",
       flooded,
       absent,
       std::nullopt,
       {"stopped",
        "docker",
        "docker info wrote more than 64 KiB and was stopped; what it said was not read.",
        {}}},
      {"nothing installed",
       absent,
       absent,
       std::nullopt,
       {"not-installed",
        "",
        "No container engine found: neither Docker nor Podman is installed.",
        {{"For Docker, run:", "install docker"}, {"For Podman, run:", "install podman"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole diagnosis, so a changed word in a summary or fix label fails here too.
    // Podman's two-line error also shows that just its first line is quoted.
    EXPECT_EQ(diagnose_engines(c.docker, c.podman, c.group, kFixes), c.expected);
  }
}

// Only the engines the system's packages hold are offered; with none, the words say where to look.
TEST(EngineDiagnosis, NothingInstalledOffersThePackagesThereAre) {
  const EngineAnswer absent;
  // An empty command means there is no package to offer, so clearing Docker's leaves Podman's fix
  // alone in the list.
  EngineFixes podman_only = kFixes;
  podman_only.install_docker.clear();
  EXPECT_EQ(diagnose_engines(absent, absent, std::nullopt, podman_only).fixes,
            (std::vector<EngineFix>{{"For Podman, run:", "install podman"}}));
  // With every command empty there is nothing to run, so the advice moves into the summary as an
  // extra sentence.
  const auto unknown = diagnose_engines(absent, absent, std::nullopt, EngineFixes{});
  EXPECT_TRUE(unknown.fixes.empty());
  EXPECT_EQ(unknown.summary,
            "No container engine found: neither Docker nor Podman is installed. Install one from "
            "your system's packages.");
}

TEST(EngineDiagnosis, TheCommandAsksTheEnginesOnPath) {
  const struct {
    const char* what;
    const char* docker;  // body of the stub, or null for none
    const char* state;
  } cases[] = {
      {"docker answers", "echo 27.0", "running"},
      {"docker refuses the socket",
       "echo 'permission denied while trying to connect to the Docker daemon socket' >&2; exit 1",
       "no-permission"},
      {"docker's daemon is down", "echo 'Cannot connect to the Docker daemon' >&2; exit 1",
       "stopped"},
      {"no engine", nullptr, "not-installed"},
      // Stopped at the output cap: its flood is never held whole.
      {"docker floods its output", "yes 'docker info output'", "stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubBin bin;
    // Without a stub, docker is missing from PATH altogether, which must read as "not-installed"
    // and not as "stopped". Podman is not stubbed in any case, so it can't answer in Docker's
    // place.
    if (c.docker != nullptr) {
      bin.add("docker", c.docker);
    }
    EnvGuard path("PATH", bin.path().string());
    const auto diagnosis = diagnose_engine();
    ASSERT_TRUE(diagnosis);
    EXPECT_EQ(diagnosis->state, c.state);
  }
}

}  // namespace
}  // namespace pondrel
