#include "launch/launch_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "launch/launch_store.h"
#include "support/temp_dir.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {
namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// A machine with 16 GiB and 8 processors, a workspace, and one port already taken.
LaunchSurroundings surroundings() {
  LaunchSurroundings around;
  around.workspace = "/home/u/proj";
  around.home = "/home/u";
  around.memory_bytes = 16 * kGiB;
  around.processors = 8;
  around.is_directory = [](const std::string& path) {
    static const std::set<std::string> folders = {"/home/u/proj", "/home/u/proj/data",
                                                  "/home/u/cache", "/srv/data", "/"};
    return folders.contains(path);
  };
  around.port_in_use = [](const std::string& address, std::uint16_t port) -> std::optional<bool> {
    return port == 5432 && (address == "127.0.0.1" || address == "0.0.0.0");
  };
  around.other_launches = {{"\"web\" (shared)", {{"3000", "3000"}, {"", "9000"}}}};
  return around;
}

struct CheckCase {
  const char* name;
  LaunchConfig config;
  bool shared;
  std::vector<LaunchFinding> expected;
};

LaunchConfig with(void (*change)(LaunchConfig&)) {
  LaunchConfig config;
  change(config);
  return config;
}

TEST(LaunchChecks, FindWhatWouldGoWrongBeforeTheContainerStarts) {
  const CheckCase cases[] = {
      {"the default launch", LaunchConfig{}, false, {}},
      {"ports the launcher takes",
       with([](LaunchConfig& c) {
         c.ports = {{"8080", "8080"}, {"127.0.0.1:8081", "80"}, {"", ""}};
       }),
       false,
       {}},
      {"ports it cannot take",
       with([](LaunchConfig& c) {
         c.ports = {{"80", ""}, {"abc", "80"}, {"8080", "70000"}, {"0", "1"}};
       }),
       false,
       {{"ports", 0, "warning", "Not used: a port needs both a host and a container side."},
        {"ports", 1, "error",
         "Host port \"abc\" is not a port from 1 to 65535, or an address and such a port "
         "(127.0.0.1:8080)."},
        {"ports", 2, "error", "Container port \"70000\" is not a port from 1 to 65535."},
        {"ports", 3, "error",
         "Host port \"0\" is not a port from 1 to 65535, or an address and such a port "
         "(127.0.0.1:8080)."}}},
      {"a port taken on this machine, one published twice, one shared with another launch",
       with([](LaunchConfig& c) {
         c.ports = {{"5432", "5432"}, {"8080", "80"}, {"8080", "81"}, {"3000", "3000"}};
       }),
       false,
       {{"ports", 0, "error",
         "Host port 5432 is already in use on 127.0.0.1: another program listens on it."},
        {"ports", 2, "error", "Host port 8080 is published twice in this launch."},
        {"ports", 3, "warning",
         "Host port 3000 is also published by \"web\" (shared): they cannot run at the same "
         "time."}}},
      {"a port taken on another address is free on the bind address",
       with([](LaunchConfig& c) {
         c.ports = {{"10.0.0.5:5432", "5432"}};
       }),
       false,
       {}},
      {"bind to every address",
       with([](LaunchConfig& c) {
         c.bind = "0.0.0.0";
         c.ports = {{"8080", "8080"}};
       }),
       false,
       {{"bind", std::nullopt, "warning",
         "Bind 0.0.0.0 exposes every published port to the network, not only to this machine."}}},
      {"bind to every address without ports",
       with([](LaunchConfig& c) { c.bind = "0.0.0.0"; }),
       false,
       {}},
      {"resources the launcher takes",
       with([](LaunchConfig& c) {
         c.memory = "512m";
         c.cpus = "1.5";
       }),
       false,
       {}},
      {"shares of the machine",
       with([](LaunchConfig& c) {
         c.memory = "50%";
         c.cpus = "25%";
       }),
       false,
       {}},
      {"resources it cannot take",
       with([](LaunchConfig& c) {
         c.memory = "lots";
         c.cpus = "0";
       }),
       false,
       {{"memory", std::nullopt, "error",
         "Memory \"lots\" is not a size like 8g or 512m, a share like 50%, or auto."},
        {"cpus", std::nullopt, "error",
         "CPUs \"0\" is not a number like 4 or 1.5, a share like 50%, or auto."}}},
      {"more than the machine has",
       with([](LaunchConfig& c) {
         c.memory = "32g";
         c.cpus = "12";
       }),
       false,
       {{"memory", std::nullopt, "warning", "Memory 32g is more than this machine has (16.0 GiB)."},
        {"cpus", std::nullopt, "warning", "CPUs 12 is more than this machine has (8)."}}},
      {"volumes that work",
       with([](LaunchConfig& c) {
         c.volumes = {{"/srv/data", "/data", "ro"}, {"data", "/mnt", ""}, {"~/cache", "/c", "rw"}};
       }),
       false,
       {}},
      {"volumes that do not, or mount too much",
       with([](LaunchConfig& c) {
         c.volumes = {{"/nope", "/x", "rw"},
                      {"/srv/data", "data", "rx"},
                      {"~", "/home", "ro"},
                      {"/", "/host", "ro"},
                      {"/var/run/docker.sock", "/var/run/docker.sock", ""},
                      {"", "/only-dest", ""}};
       }),
       false,
       {{"volumes", 0, "warning",
         "Folder /nope does not exist: the engine would create it empty, owned by root."},
        {"volumes", 1, "error", "Container path \"data\" must be absolute (start with /)."},
        {"volumes", 1, "error", "Mode \"rx\" is not one of ro, rw, z, Z, cached, delegated."},
        {"volumes", 2, "warning",
         "Mounts your whole home folder: keys, tokens and other projects included."},
        {"volumes", 3, "warning", "Mounts the whole file system into the container."},
        {"volumes", 4, "warning",
         "Mounts the container engine's socket: the agent can start containers with full "
         "access to this machine."},
        {"volumes", 5, "warning",
         "Not used: a volume needs both a host folder and a container path."}}},
      {"every choice the launcher takes",
       with([](LaunchConfig& c) {
         c.agent = "goose";
         c.gpu = "amd";
         c.langs = {"rust", "dotnet"};
         c.agent_args = R"(--model 'opus 4' "a b" a\ b)";
       }),
       false,
       {}},
      {"no language at all", with([](LaunchConfig& c) { c.langs = {"none"}; }), false, {}},
      {"choices the launcher does not know",
       with([](LaunchConfig& c) {
         c.agent = "notanagent";
         c.agent_args = "--model 'opus 4";
         c.gpu = "banana";
         c.langs = {"go", "kotlin"};
       }),
       false,
       {{"agent", std::nullopt, "error",
         "Agent \"notanagent\" is not one of bash, claude, gemini, codex, aider, copilot, goose."},
        {"agentArgs", std::nullopt, "error",
         "A single quote in the agent arguments is not closed. Quote as a shell does: 'two "
         "words' or \"two words\"."},
        {"gpu", std::nullopt, "error", "GPU \"banana\" is not one of off, auto, nvidia, amd."},
        {"langs", 1, "error",
         "Language \"kotlin\" is not one of dotnet, cpp, go, java, javascript, php, python, "
         "rust."}}},
      {"an empty agent, a lone backslash, none among other languages",
       with([](LaunchConfig& c) {
         c.agent = "";
         c.agent_args = "tail\\";
         c.langs = {"none", "Go"};
       }),
       false,
       {{"agent", std::nullopt, "error",
         "Agent \"\" is not one of bash, claude, gemini, codex, aider, copilot, goose."},
        {"agentArgs", std::nullopt, "error",
         "A backslash ends the agent arguments: it escapes nothing. Quote as a shell does: 'two "
         "words' or \"two words\"."},
        {"langs", 0, "error", "\"none\" means no language: it cannot be listed with others."},
        {"langs", 1, "error",
         "Language \"Go\" is not one of dotnet, cpp, go, java, javascript, php, python, rust."}}},
      {"kept lines: one the launcher would misread, one for a newer launcher",
       with([](LaunchConfig& c) {
         c.unknown_lines = {"future-key x", "env NOEQUALS", "e"};
       }),
       false,
       {{"unknownLines", 1, "warning",
         "The line \"env NOEQUALS\" sets no variable (it has no \"=\"): the launcher skips it. It "
         "is kept in the file as it is."},
        {"unknownLines", 2, "warning",
         "The line \"e\" sets no variable (it has no \"=\"): the launcher skips it. It is kept in "
         "the file as it is."}}},
      {"a hidden value in a shared launch",
       with([](LaunchConfig& c) {
         c.env = {{"A", "1", false}, {"TOKEN", "s", true}};
       }),
       true,
       {{"env", 1, "warning",
         "Shared launches are committed to git: hidden values are stored in the file."}}},
      {"a hidden value in a local launch",
       with([](LaunchConfig& c) {
         c.env = {{"TOKEN", "s", true}};
       }),
       false,
       {}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_launch_config(c.config, c.shared, surroundings()), c.expected);
  }
}

TEST(LaunchChecks, MemoryAndCpusAreFinitePositiveNumbers) {
  const struct {
    std::string value;
    bool memory_ok;
    bool cpus_ok;
  } cases[] = {
      {"nan", false, false},  {"inf", false, false}, {"infinity", false, false},
      {"-inf", false, false}, {"-1", false, false},  {"0", false, false},
      {"-0", false, false},   {"0%", false, false},  {"nan%", false, false},
      {"infg", false, false}, {"1e3", false, false}, {"2", true, true},
      {"1.5", true, true},    {"2g", true, false},   {"100%", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    LaunchConfig config;
    config.memory = c.value;
    config.cpus = c.value;
    const auto findings = check_launch_config(config, false, surroundings());
    const auto error_on = [&](const char* field) {
      return std::ranges::any_of(
          findings, [&](const LaunchFinding& f) { return f.field == field && f.level == "error"; });
    };
    EXPECT_EQ(error_on("memory"), !c.memory_ok);
    EXPECT_EQ(error_on("cpus"), !c.cpus_ok);
  }
}

// Links in the workspace lead where they lead; rootful and rootless engine sockets, by any path.
TEST(LaunchChecks, VolumeWarningsFollowLinksAndKnowEverySocket) {
  constexpr const char* kSocket =
      "Mounts the container engine's socket: the agent can start containers with full access to "
      "this machine.";
  const struct {
    std::string source;
    std::string warning;
  } cases[] = {
      {"/run/docker.sock", kSocket},
      {"/var/run/docker.sock", kSocket},
      {"/run/podman/podman.sock", kSocket},
      {"/var/run/podman/podman.sock", kSocket},
      {"/run/user/1000/podman/podman.sock", kSocket},
      {"/run/user/1000/docker.sock", kSocket},
      {"/run/user/0/docker.sock", kSocket},
      {"/run//user/1000/./docker.sock", kSocket},
      {"/run/user/x/docker.sock", ""},
      {"/run/user//docker.sock", ""},
      {"/run/user/1000/other.sock", ""},
      {"./engine",
       std::string("/home/u/proj/engine leads to /run/user/1000/docker.sock. ") + kSocket},
      {"./rootlink",
       "/home/u/proj/rootlink leads to /. Mounts the whole file system into the container."},
      {"rootlink/",
       "/home/u/proj/rootlink/ leads to /. Mounts the whole file system into the "
       "container."},
      {"homelink",
       "/home/u/proj/homelink leads to /home/u. Mounts your whole home folder: keys, tokens "
       "and other projects included."},
      {"data", ""},
  };
  LaunchSurroundings around = surroundings();
  around.is_directory = [](const std::string&) { return true; };
  around.resolve = [](const std::filesystem::path& path) -> std::optional<std::filesystem::path> {
    const std::string normal = path.lexically_normal().string();
    if (normal == "/home/u/proj/engine") {
      return "/run/user/1000/docker.sock";
    }
    if (normal == "/home/u/proj/rootlink" || normal == "/home/u/proj/rootlink/") {
      return "/";
    }
    if (normal == "/home/u/proj/homelink") {
      return "/home/u";
    }
    return path.lexically_normal();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    LaunchConfig config;
    config.volumes = {{c.source, "/x", "ro"}};
    std::vector<LaunchFinding> expected;
    if (!c.warning.empty()) {
      expected.push_back({"volumes", 0, "warning", c.warning});
    }
    EXPECT_EQ(check_launch_config(config, false, around), expected);
  }
}

TEST(LaunchChecks, TheCommandSeesTheWorkspacesOtherLaunchesAndThisMachine) {
  test::TempDir temp;
  const test::EnvGuard home("HOME", temp.path().string());  // saves record approvals there
  const std::string workspace = (temp / "ws").string();
  LaunchConfig other;
  other.ports = {{"4000", "4000"}};
  ASSERT_TRUE(save_launch({workspace, "api", true}, other));
  ASSERT_TRUE(save_launch({workspace, "mine", false}, other));
  LaunchConfig mine;
  mine.ports = {{"4000", "4000"}};
  const auto findings = check_launch({workspace, "mine", false}, mine);
  ASSERT_TRUE(findings) << findings.error();
  // Its own file on disk does not count against it; the shared launch does.
  ASSERT_EQ(findings->size(), 1u);
  EXPECT_EQ(Json(findings->front()),
            Json::parse(R"({"field": "ports", "index": 0, "level": "warning", "message":
              "Host port 4000 is also published by \"api\" (shared): they cannot run at the same time."})"));
}

// A workspace cannot make the check read without end: thirty 1 MiB files of ports (skipped as
// too large) and more launches than are compared are said in one finding.
TEST(LaunchChecks, TheCommandReadsBoundedlyAndSaysWhatItLeftOut) {
  test::TempDir temp;
  const test::EnvGuard home("HOME", temp.path().string());
  const std::string workspace = (temp / "ws").string();
  std::string hostile = "port ";
  while (hostile.size() < std::size_t{1024} * 1024 - 2) {
    hostile += "0,";
  }
  for (int i = 0; i < 30; ++i) {
    test::write_file(launch_file_path(workspace, "hostile" + std::to_string(i), true), hostile);
  }
  LaunchConfig mine;
  mine.ports = {{"4000", "4000"}};
  const LaunchFinding left_out{"ports", std::nullopt, "warning",
                               "Only the first 200 other launches of at most 64 KiB were "
                               "compared: a clash with the rest is not shown."};
  auto findings = check_launch({workspace, "mine", false}, mine);
  ASSERT_TRUE(findings) << findings.error();
  EXPECT_EQ(*findings, std::vector<LaunchFinding>{left_out});

  // Many small ones: the first 200 by name are compared, the rest are not read.
  for (int i = 0; i < 210; ++i) {
    char name[16];
    (void)std::snprintf(name, sizeof name, "a%03d", i);
    test::write_file(launch_file_path(workspace, name, false),
                     "port " + std::to_string(i < 200 ? 5000 : 4000) + "\n");
  }
  findings = check_launch({workspace, "mine", false}, mine);
  ASSERT_TRUE(findings) << findings.error();
  EXPECT_EQ(*findings, std::vector<LaunchFinding>{left_out});
}

// The launch itself: its rows are checked up to a bound, its port probes up to the deadline.
TEST(LaunchChecks, AHugeLaunchOrALateCheckIsToldSo) {
  LaunchConfig config;
  for (int i = 0; i < 5000; ++i) {
    config.ports.push_back({"0", "0"});
  }
  auto findings = check_launch_config(config, false, surroundings());
  EXPECT_EQ(findings.size(), 2 * kMaxCheckedRows + 1);
  EXPECT_EQ(findings.back(), (LaunchFinding{"ports", std::nullopt, "warning",
                                            "Only the first 1000 of 5000 ports were checked."}));

  LaunchSurroundings late = surroundings();
  late.deadline = std::chrono::steady_clock::now();
  bool probed = false;
  late.port_in_use = [&](const std::string&, std::uint16_t) -> std::optional<bool> {
    probed = true;
    return true;
  };
  config.ports = {{"5432", "5432"}};
  findings = check_launch_config(config, false, late);
  EXPECT_FALSE(probed);
  EXPECT_EQ(findings, (std::vector<LaunchFinding>{
                          {"ports", std::nullopt, "warning",
                           "The check ran out of time: some ports were not tested for other "
                           "programs."}}));
}

// An agent could rewrite a launcher kept in a workspace; the checks say so while it stays there.
TEST(LaunchChecks, ALauncherInsideAWorkspaceIsAWarning) {
  test::TempDir temp;
  const test::EnvGuard home("HOME", temp.path().string());
  const test::EnvGuard config("XDG_CONFIG_HOME", std::nullopt);
  const std::string workspace = (temp / "ws").string();
  const auto launcher = temp / "ws" / "tools" / "pondrel.sh";
  std::filesystem::create_directories(launcher.parent_path());
  test::write_file(launcher, "#!/bin/bash\n");
  std::filesystem::create_directories(temp / ".pondrel");
  test::write_file(temp / ".pondrel" / "launcher-script", launcher.string() + "\n");

  const auto findings = check_launch({workspace, "dev", false}, LaunchConfig{});
  ASSERT_TRUE(findings) << findings.error();
  ASSERT_EQ(findings->size(), 1u);
  EXPECT_EQ(findings->front().field, "launcher");
  EXPECT_EQ(findings->front().level, "warning");
  EXPECT_EQ(findings->front().message, "The launcher " + launcher.string() +
                                           " lies inside the workspace " + workspace +
                                           ": an agent working there could change what Run "
                                           "starts. Keep the launcher outside your workspaces.");

  // Elsewhere, nothing is said.
  const auto outside = check_launch({(temp / "other").string(), "dev", false}, LaunchConfig{});
  ASSERT_TRUE(outside);
  EXPECT_TRUE(outside->empty());

  // A remembered workspace holding it is named, through a link too; the home folder, which holds
  // it as well but is never a workspace, is not.
  std::filesystem::create_directory_symlink(temp / "ws", temp / "ws-link");
  ASSERT_TRUE(save_workspaces(
      WorkspacesFile{{{temp.path().string(), "", {}}, {(temp / "ws-link").string(), "", {}}}, ""}));
  const auto remembered = check_launch({(temp / "other").string(), "dev", false}, LaunchConfig{});
  ASSERT_TRUE(remembered);
  ASSERT_EQ(remembered->size(), 1u);
  EXPECT_NE(remembered->front().message.find(" lies inside the workspace " +
                                             (temp / "ws-link").string() + ":"),
            std::string::npos);
}

}  // namespace
}  // namespace pondrel
