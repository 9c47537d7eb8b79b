// Reading the engines' descriptions of their containers, the rule for what lies in a workspace,
// and stopping against stand-in engines that record what they were asked.
#include "engine/engine_containers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stub_programs.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

// All the accepted texts name one instant, so they share one number. 03:59:38.5+01:00 loses its
// hour of offset and its fraction to become 02:59:38 UTC, and 21:59:38-05:00 gains five hours and
// lands on the next day. A time without a zone, with an offset lacking its colon or with text
// after it is refused, as are a day that does not exist and a year before the epoch.
TEST(EngineContainers, ReadsEngineTimes) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> seconds;
  };
  const Case cases[] = {
      {"2026-12-18T02:59:38.367081549Z", 1797562778},  // podman
      {"2026-12-18T02:59:38Z", 1797562778},
      {"2026-12-18T03:59:38.5+01:00", 1797562778},
      {"2026-12-17T21:59:38-05:00", 1797562778},
      {"0001-01-01T00:00:00Z", std::nullopt},  // docker, never started
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-12-18T02:59:38", std::nullopt},
      {"2026-12-18T02:59:38Zjunk", std::nullopt},
      {"2026-12-18T02:59:38+0100", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_engine_time(c.text), c.seconds);
  }
}

TEST(EngineContainers, AFolderIsInsideByWholeComponents) {
  const test::TempDir dir;
  // The links and folders are real because the rule has to follow links, not only compare text.
  // The folders missing and deeper are left out on purpose: a path that does not exist yet can
  // still lie inside.
  std::filesystem::create_directories(dir / "work" / "sub");
  std::filesystem::create_directory_symlink(dir / "work", dir / "link");
  const auto work = dir / "work";
  struct Case {
    std::filesystem::path inner;
    std::filesystem::path folder;
    bool within;
  };
  // Dots are resolved before the comparison, so work/../other counts as a folder beside work. A
  // trailing slash makes no difference, and a link may stand on either side.
  const Case cases[] = {
      {work, work, true},
      {work / "sub", work, true},
      {work / "sub" / "", work, true},
      {work / "missing" / "deeper", work, true},
      {dir / "workshop", work, false},  // a string prefix, not a folder inside
      {dir.path(), work, false},        // the folder above
      {work / ".." / "other", work, false},
      {dir / "link" / "sub", work, true},  // a link into the workspace is the workspace
      {work / "sub", dir / "link", true},
      {"work/sub", "work", false},  // only absolute paths
      {"/", work, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inner.string() + " in " + c.folder.string());
    EXPECT_EQ(path_within(c.inner, c.folder), c.within);
  }
}

TEST(EngineContainers, OnlyPlainIdsAndNamesAreContainerRefs) {
  // The reference ends up on an engine's command line, where a leading dash would read as an
  // option. Slashes, blanks, a leading underscore, the empty text and 257 characters are refused
  // too.
  const std::pair<std::string, bool> cases[] = {
      {"1c090260b4f2a5065bea87582a33aa8ca22e7a00ecdfc521225db30bb7d56210", true},
      {"pondrel-web_1.2-x", true},
      {"--all", false},
      {"-t", false},
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"../x", false},
      {"_x", false},
      {std::string(257, 'a'), false},
  };
  for (const auto& [ref, plain] : cases) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(is_container_ref(ref), plain);
  }
}

TEST(EngineContainers, ReadsInspectLines) {
  struct Case {
    const char* line;
    std::optional<EngineContainer> container;
  };
  // A line is an id, a blank and a JSON array of name, image, state, start time and mounts. An
  // unreadable time only gives 0 and an unusable mount is skipped. A bad id, a missing field, a
  // field of the wrong type or text after the array rejects the whole line.
  const Case cases[] = {
      {R"(abc123 ["web","localhost/img:latest","running","2026-12-18T02:59:38.36Z",)"
       R"([{"Type":"bind","Source":"/w","Destination":"/ws"},{"Source":"/v"}]])",
       EngineContainer{
           "podman", "abc123", "web", "localhost/img:latest", "running", 1797562778, {"/w", "/v"}}},
      // Docker: its names start with a slash; no mounts at all.
      {R"(abc123 ["/web","img","paused","0001-01-01T00:00:00Z",null])",
       EngineContainer{"podman", "abc123", "web", "img", "paused", 0, {}}},
      // A mount without a source (tmpfs) is no folder.
      {R"(abc123 ["w","i","running","x",[{"Type":"tmpfs"},{"Source":""},"odd"]])",
       EngineContainer{"podman", "abc123", "w", "i", "running", 0, {}}},
      {R"(--all ["w","i","running","x",[]])", std::nullopt},
      {R"(abc123 ["w","i","running","x"])", std::nullopt},
      {R"(abc123 ["w","i","running","x",[]] trailing)", std::nullopt},
      {R"(abc123 ["w",1,"running","x",[]])", std::nullopt},
      {"abc123", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_inspected_container("podman", c.line), c.container);
  }
}

// A podman that knows two running containers, one mounting a folder inside the workspace and one
// a folder beside it whose name starts the same, and records every call; a docker whose daemon
// is down.
class StubEngines : public ::testing::Test {
 protected:
  StubEngines() {
    std::filesystem::create_directories(workspace_ / "sub");
    std::filesystem::create_directories(beside_);
    // This container's name has docker's leading slash although podman reports it, and the listing
    // must still call it "in".
    const std::string line_in =
        R"(aaa1 ["/in","img","running","2026-12-18T02:59:38Z",[{"Source":")" +
        (workspace_ / "sub").string() + R"("}]])";
    const std::string line_beside =
        R"(bbb2 ["beside","img","running","2026-12-18T02:59:38Z",[{"Source":")" + beside_.string() +
        R"("}]])";
    // Each call is logged before it is handled, so failing calls are recorded too. For inspect the
    // script walks through all its arguments and answers only for the ids it knows, passing over
    // the options. No branch handles stop or kill: both succeed and change nothing, so aaa1 is
    // still reported as running afterwards.
    bin_.add("podman", "printf '%s\\n' \"$*\" >> '" + log_.string() +
                           "'\n"
                           "case \"$1\" in\n"
                           "ps) printf 'aaa1\\nbbb2\\n' ;;\n"
                           "inspect) for a; do case $a in\n"
                           "  aaa1) printf '%s\\n' '" +
                           line_in +
                           "' ;;\n"
                           "  bbb2) printf '%s\\n' '" +
                           line_beside +
                           "' ;;\n"
                           "  ccc*) echo \"Error: no such container $a\" >&2; exit 125 ;;\n"
                           "  esac; done ;;\n"
                           "esac\n");
    bin_.add("docker", "echo 'Cannot connect to the Docker daemon' >&2; exit 1");
  }

  // The calls of podman, one line each, without the inspect format.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    // No log file means that podman was never called, which gives an empty list.
    std::string text = std::filesystem::exists(log_) ? test::read_file(log_) : "";
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      if (line.starts_with("inspect")) {
        // Cuts from the format option up to the next " --", which opens the list of ids. "inspect
        // --format F -- aaa1" becomes "inspect -- aaa1".
        line = "inspect" + line.substr(line.find(" --", line.find("--format")));
      }
      lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }

  // The members below are initialised in this order and build on it: the paths come from dir_, and
  // PATH is set from bin_, so path_ stays last.
  test::TempDir dir_;
  std::filesystem::path workspace_ = dir_ / "work";
  // Shares the prefix "work" with the workspace, so comparing plain strings would wrongly take it
  // for a folder inside.
  std::filesystem::path beside_ = dir_ / "workshop";
  std::filesystem::path log_ = dir_ / "calls";
  test::StubBin bin_;
  test::EnvGuard path_{"PATH", bin_.path().string()};
};

TEST_F(StubEngines, ListsTheContainersInTheWorkspaceOfTheEnginesThatAnswer) {
  const auto found = list_workspace_containers(workspace_);
  // Docker is installed here but fails, so it is left out of the engines and does not spoil
  // podman's answer.
  EXPECT_EQ(found.engines, std::vector<std::string>{"podman"});
  ASSERT_EQ(found.containers.size(), 1u);
  EXPECT_EQ(found.containers[0].id, "aaa1");
  EXPECT_EQ(found.containers[0].name, "in");
  // Both ids go into a single inspect call. The container beside the workspace is dropped
  // afterwards, by its mounts.
  EXPECT_EQ(calls(), (std::vector<std::string>{"ps --quiet --no-trunc", "inspect -- aaa1 bbb2"}));
}

TEST_F(StubEngines, StopsWithAGracePeriodThenKills) {
  // The stand-in's container never stops: the kill follows.
  ASSERT_TRUE(stop_workspace_container(workspace_, "podman", "aaa1"));
  // The first inspect shows that the container belongs to the workspace before anything is
  // stopped, and the second finds it still running after the grace period of 10 seconds.
  EXPECT_EQ(calls(), (std::vector<std::string>{"inspect -- aaa1", "stop -t 10 -- aaa1",
                                               "inspect -- aaa1", "kill -- aaa1"}));
}

TEST_F(StubEngines, RefusesWhatIsNotAContainerOfTheWorkspace) {
  struct Case {
    const char* engine;
    const char* id;
    const char* error;
    std::vector<std::string> calls;
  };
  // An empty list of calls shows that a bad id or an unknown engine is refused before podman is
  // started. For docker it is empty because only podman's stub keeps a log. No case gets as far as
  // a stop or a kill.
  const Case cases[] = {
      {"podman", "bbb2", "The container beside does not mount the workspace", {"inspect -- bbb2"}},
      {"podman", "--all", "Not a container id or name: --all", {}},
      {"podman",
       "ccc3",
       "podman could not find the container ccc3: Error: no such container ccc3",
       {"inspect -- ccc3"}},
      {"runc", "aaa1", "Unknown container engine: runc", {}},
      {"docker",
       "aaa1",
       "docker could not find the container aaa1: Cannot connect to the Docker daemon",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.engine) + " " + c.id);
    // The stub appends to its log, so calls from the case before would otherwise be counted again.
    std::filesystem::remove(log_);
    const auto stopped = stop_workspace_container(workspace_, c.engine, c.id);
    ASSERT_FALSE(stopped);
    // Compares only the start, which leaves room for whatever follows the engine's own message.
    EXPECT_TRUE(stopped.error().starts_with(c.error)) << stopped.error();
    EXPECT_EQ(calls(), c.calls);
  }
}

}  // namespace
}  // namespace pondrel
