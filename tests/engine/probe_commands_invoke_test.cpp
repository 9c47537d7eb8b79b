// The four probe commands through pondrel-invoke, with a home folder and stub engines of our own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "launcher/profiles.h"
#include "support/invoke.h"
#include "support/stub_programs.h"

namespace pondrel {
namespace {

using test::EnvGuard;
using test::invoke;

// Gives each test an empty home, workspace and program folder, and points the environment at them.
// Declaration order matters: the guards and paths below are initialised from the folders above
// them, and destruction in reverse order drops the guards before the folders they name.
class ProbeCommands : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir workspace;
  test::StubBin bin;
  EnvGuard home_env{"HOME", home.path().string()};
  // Replaces PATH instead of extending it, so an engine installed on the machine can't be found;
  // until a test adds a stub there is no engine at all.
  EnvGuard path_env{"PATH", bin.path().string()};
  // Whatever daemons this machine runs, only the stubs answer.
  EnvGuard docker_env{"DOCKER_HOST", "unix://" + (home / "docker.sock").string()};
  EnvGuard podman_env{"CONTAINER_HOST", "unix://" + (home / "podman.sock").string()};
  std::filesystem::path launcher_dir = home / ".pondrel";
  // Not created here, so its existence later shows that a command saved a preference.
  std::filesystem::path preferences_file = home / ".config" / "pondrel" / "preferences.json";
};

// Adds files to the launcher folder step by step and asks again after each, so the order of the
// writes is part of the test. With the folder still missing, the path command fails and lists
// where it looked, while the version command answers "unknown".
TEST_F(ProbeCommands, ScriptPathAndVersionComeFromTheLauncherFolder) {
  // pondrel-invoke's own folder and the one above it come first.
  EXPECT_THAT(invoke("get_pondrel_script_path").answer,
              ::testing::MatchesRegex("Could not find pondrel launcher script \\(pondrel.sh or "
                                      "pondrel.ps1\\) in .*/tools, .*, " +
                                      launcher_dir.string()));
  EXPECT_EQ(invoke("get_pondrel_script_path").exit_code, 1);
  EXPECT_EQ(invoke("get_pondrel_version").answer, R"("unknown")");

  // An empty file will do, as the search goes by name. The .ps1 script is found while it stands
  // alone; once pondrel.sh is written beside it, the .sh is preferred.
  test::write_file(launcher_dir / "pondrel.ps1", "");
  EXPECT_EQ(invoke("get_pondrel_script_path").answer,
            Json((launcher_dir / "pondrel.ps1").string()).dump());
  test::write_file(launcher_dir / "pondrel.sh", "");
  // The launcher's own version, not this app's.
  test::write_file(launcher_dir / "VERSION.txt", "2.3.1\n");
  EXPECT_EQ(invoke("get_pondrel_script_path").answer,
            Json((launcher_dir / "pondrel.sh").string()).dump());
  // Arguments the command doesn't know are ignored, and the newline that ends VERSION.txt is not
  // part of the answer.
  EXPECT_EQ(invoke("get_pondrel_version", R"({"ignored":1})").answer, R"("2.3.1")");
}

// Follows a choice through refusal, warning, saving and loss of the file. The launcher in the home
// folder is there from the start, so a later answer naming the chosen script proves that the
// choice takes precedence.
TEST_F(ProbeCommands, AChosenLauncherIsRememberedAndComesFirst) {
  test::write_file(launcher_dir / "pondrel.sh", "");
  const std::filesystem::path chosen = workspace / "tools" / "my-pondrel.sh";
  test::write_file(chosen, "");
  // A different number from the other test's, placed beside the chosen script, shows that the
  // version is read from the folder of the launcher in use.
  test::write_file(workspace / "tools" / "VERSION.txt", "2.0\n");

  // Three ways to be refused: a relative path, a folder, and an absolute path where no file
  // exists. The error repeats the path as given.
  const struct {
    std::string path;
    std::string error;
  } refused[] = {
      {"relative/pondrel.sh", "Not a launcher script: relative/pondrel.sh"},
      {(workspace / "tools").string(), "Not a launcher script: " + (workspace / "tools").string()},
      {(workspace / "none.sh").string(),
       "Not a launcher script: " + (workspace / "none.sh").string()},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    const auto answer = invoke("set_pondrel_script_path", Json{{"path", c.path}}.dump());
    EXPECT_EQ(answer.exit_code, 1);
    EXPECT_EQ(answer.answer, c.error);
  }
  // Must come before the first accepted choice, since that one creates the file.
  EXPECT_FALSE(std::filesystem::exists(preferences_file));

  // Chosen inside the workspace at hand: the answer says why that is unwise, and nothing is
  // remembered, so that nothing runs from it unless chosen again elsewhere.
  EXPECT_EQ(invoke("set_pondrel_script_path",
                   Json{{"path", chosen.string()}, {"workspace", workspace.path().string()}}.dump())
                .answer,
            Json({{"path", chosen.string()},
                  {"warning", "The launcher " + chosen.string() + " lies inside the workspace " +
                                  workspace.path().string() +
                                  ": an agent working there could change what Run starts. Keep "
                                  "the launcher outside your workspaces."}})
                .dump());
  EXPECT_FALSE(std::filesystem::exists(preferences_file));
  // The same script is accepted once no workspace is passed: the warning depends on the workspace
  // named in the call, not on the path alone.
  EXPECT_EQ(invoke("set_pondrel_script_path", Json{{"path", chosen.string()}}.dump()).answer,
            Json({{"path", chosen.string()}, {"warning", ""}}).dump());
  EXPECT_EQ(Json::parse(test::read_file(preferences_file)).at("launcher"), chosen.string());
  EXPECT_EQ(invoke("get_pondrel_script_path").answer, Json(chosen.string()).dump());
  EXPECT_EQ(invoke("get_pondrel_version").answer, R"("2.0")");

  // Gone again: the search as before.
  std::filesystem::remove(chosen);
  // The saved path now leads to no file, and the search falls back to the launcher folder instead
  // of failing.
  EXPECT_EQ(invoke("get_pondrel_script_path").answer,
            Json((launcher_dir / "pondrel.sh").string()).dump());
}

TEST_F(ProbeCommands, DiscoverProfilesListsEveryScope) {
  test::write_file(launcher_dir / "pondrel.sh", "");
  std::filesystem::create_directories(launcher_dir / "config.python");
  std::filesystem::create_directories(workspace / ".pondrel" / "config.go");
  const Json args = {{"workspace", workspace.path().string()}};
  EXPECT_EQ(invoke("discover_profiles", args.dump()).answer,
            R"({"profiles":[{"name":"python","scope":"global"},{"name":"python","scope":"user"},)"
            R"({"name":"go","scope":"project"}],"notShown":0})");
  // An empty workspace is valid and just leaves out the project scope; a missing one, below, is an
  // error that names the argument.
  EXPECT_EQ(invoke("discover_profiles", R"({"workspace":""})").answer,
            R"({"profiles":[{"name":"python","scope":"global"},{"name":"python","scope":"user"}],)"
            R"("notShown":0})");

  const auto missing = invoke("discover_profiles");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.answer.find("`workspace`"), std::string::npos) << missing.answer;
}

TEST_F(ProbeCommands, DiscoverProfilesOffersTheFirstFiveHundredAndCountsTheRest) {
  test::write_file(launcher_dir / "pondrel.sh", "");
  std::filesystem::create_directories(launcher_dir / "config.python");
  // 600 names in the workspace, 30 to a folder; with python global and user, 602 entries.
  for (int folder = 0; folder < 20; ++folder) {
    std::string name = "config";
    for (int i = 0; i < 30; ++i) {
      // Each dot-separated part after "config" counts as a profile of its own, so folder 1 yields
      // n30 to n59 and the last name is n599. Thirty to a folder keeps the longest name at 6 + 30
      // * 5 = 156 characters, within the usual limit of 255 for a file name.
      name += ".n" + std::to_string(folder * 30 + i);
    }
    std::filesystem::create_directories(workspace / ".pondrel" / name);
  }
  const Json answer = Json::parse(
      invoke("discover_profiles", Json{{"workspace", workspace.path().string()}}.dump()).answer);
  // Stops the test if the size is wrong, before the first entry is read. The cut falls on the end
  // of the list, so the global entry stays in front.
  ASSERT_EQ(answer.at("profiles").size(), kMaxOfferedProfiles);
  EXPECT_EQ(answer.at("profiles")[0], (Json{{"name", "python"}, {"scope", "global"}}));
  // With the limit at 500, 602 - 500 = 102 entries are reported as not shown.
  EXPECT_EQ(answer.at("notShown"), 602 - kMaxOfferedProfiles);
}

TEST_F(ProbeCommands, CheckDockerStatusAsksTheEnginesOnPath) {
  EXPECT_EQ(invoke("check_docker_status").answer,
            R"({"running":false,"engine":"","version":"","label":"No container engine found"})");
  // The stubs change between calls, and each call must see the new state: first no engine, then
  // Docker failing with Podman answering in its place.
  bin.add("docker", "exit 1");
  bin.add("podman", "echo 5.0.2");
  EXPECT_EQ(invoke("check_docker_status").answer,
            R"({"running":true,"engine":"podman","version":"5.0.2","label":"podman 5.0.2"})");
  // Replaces the failing stub while Podman's still answers, so this also shows that Docker wins
  // when both do.
  bin.add("docker", "echo 27.1.1");
  EXPECT_EQ(invoke("check_docker_status").answer,
            R"({"running":true,"engine":"docker","version":"27.1.1","label":"docker 27.1.1"})");
}

// A poll's probe, without `full`, asks the program for its version.
TEST_F(ProbeCommands, CheckDockerStatusQuickAsksTheVersion) {
  // Succeeds just when the first argument is "version". The full probe asks for "info" instead,
  // gets exit code 1, and so the same stub serves as a stopped engine in the second call.
  bin.add("docker", "[ \"$1\" = version ] && echo 27.1.1 || exit 1");
  EXPECT_EQ(invoke("check_docker_status", R"({"full":false})").answer,
            R"({"running":true,"engine":"docker","version":"27.1.1","label":"docker 27.1.1"})");
  // Installed, not answering: said so.
  EXPECT_EQ(invoke("check_docker_status", R"({"full":true})").answer,
            R"({"running":false,"engine":"","version":"","label":"Docker not running"})");
}

}  // namespace
}  // namespace pondrel
