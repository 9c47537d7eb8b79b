// The three launcher commands through pondrel-invoke, with stub terminal and launcher programs.
#include <gtest/gtest.h>

#include "launch/approval_store.h"
#include "launch/launch_config.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_paths.h"
#include "support/invoke.h"
#include "support/stub_programs.h"

namespace pondrel {
namespace {

using test::EnvGuard;
using test::invoke;

class TerminalCommands : public ::testing::Test {
 protected:
  // Kept apart from `work`, so that an empty folder at the end shows that no terminal script was
  // left.
  test::TempDir tmp;
  test::TempDir work;
  // The pin checks before the launcher use these.
  test::StubBin bin{"rm",      "mv", "bash", "sha256sum", "stat",
                    "timeout", "dd", "find", "sort",      "date"};
  EnvGuard path_env{"PATH", bin.path().string()};
  EnvGuard tmp_env{"TMPDIR", tmp.path().string()};
  EnvGuard runtime_env{"XDG_RUNTIME_DIR", std::nullopt};
  EnvGuard terminal_env{"TERMINAL", std::nullopt};
  EnvGuard state_env{"XDG_STATE_HOME", (work / "state").string()};
  EnvGuard home_env{"HOME", (work / "home").string()};
  EnvGuard config_env{"XDG_CONFIG_HOME", std::nullopt};
  std::filesystem::path record = work / "launcher-args";
  // Uses `bin` and `record`, so it has to come after both.
  std::filesystem::path launcher = bin.add("pondrel.sh", test::recording_launcher_body(record));
  std::string workspace = (work / "My App").string();

  // The launcher the commands use is the one this app remembers, never one they are passed.
  void SetUp() override {
    std::filesystem::create_directories(work / "home" / ".pondrel");
    test::write_file(work / "home" / ".pondrel" / "launcher-script", launcher.string() + "\n");
  }

  static LaunchConfig config() {
    LaunchConfig config;
    config.agent = "claude";
    // The quotes make two words of this, `--model` and `fix it`, and the tests expect them to
    // arrive as two.
    config.agent_args = "--model \"fix it\"";
    config.langs = {"python", "go"};
    return config;
  }

  Json launch_args(const std::string& name) const {
    return Json{{"ref", LaunchRef{workspace, name, false}}, {"config", config()}};
  }

  // The launch's file on disk, approved as this app's own save would leave it.
  void approved_launch(const std::string& name) const {
    // One text is both written and approved; approval of other bytes would leave the launch
    // unapproved.
    const std::string text = render_launch_file(config());
    std::filesystem::create_directories(launch_dir(workspace, false));
    test::write_file(launch_file_path(workspace, name, false), text);
    ASSERT_TRUE(remember_approved({workspace, name, false}, text));
  }
};

TEST_F(TerminalCommands, BuildCommandLineAnswersTheLine) {
  // The languages show with a word on why Run leaves them out.
  const Json line = Json::parse(invoke("build_command_line", launch_args("default").dump()).answer);
  // The workspace holds a space and gets quotes; the launcher's path needs none.
  EXPECT_EQ(line["text"], launcher.string() + " --path '" + workspace +
                              "' --launch default --langs python,go claude -- --model 'fix it'");
  EXPECT_EQ(line["note"],
            "Only in this preview: --langs python,go, for running the line by hand. Run leaves it "
            "out: the launcher reads the languages from the launch file.");
  // With no languages to leave out there is nothing to note.
  Json plain = launch_args("default");
  plain["config"]["langs"] = Json::array();
  EXPECT_EQ(Json::parse(invoke("build_command_line", plain.dump()).answer)["note"], "");
  Json bad = launch_args("default");
  bad["config"].erase("logKeep");
  const auto refused = invoke("build_command_line", bad.dump());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.answer.find("missing field `logKeep`"), std::string::npos) << refused.answer;
}

TEST_F(TerminalCommands, RunInTerminalStartsTheLauncherInATerminal) {
  // The empty loop leaves the last argument in `last`, which is the script; exec then runs it in
  // the stub's place.
  bin.add("xterm", "for last; do :; done\nexec \"$last\"\n");
  approved_launch("default");
  Json args = {{"ref", LaunchRef{workspace, "default", false}}, {"rebuild", true}};
  EXPECT_EQ(invoke("run_in_terminal", args.dump()).answer, R"("xterm")");
  // The launcher starts in its own time after the answer, so the recording is waited for. The
  // languages are absent here, unlike in the preview.
  EXPECT_EQ(test::split_recording(test::wait_for_file(record)),
            (std::vector<std::string>{"--path", workspace, "--launch", "default", "--rebuild",
                                      "claude", "--", "--model", "fix it"}));

  // A terminal is still installed at this point, so the refusal comes from the name.
  args["ref"]["name"] = "../x";
  EXPECT_EQ(invoke("run_in_terminal", args.dump()).answer, "Invalid launch name");
  args["ref"]["name"] = "default";
  // The stub was the only emulator in PATH, so the search now fails.
  std::filesystem::remove(bin / "xterm");
  const auto none = invoke("run_in_terminal", args.dump());
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.answer.rfind("No terminal emulator found", 0), 0u) << none.answer;
  // The first run's script removed itself, and the refused runs wrote none.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST_F(TerminalCommands, RunCleanAnswersOutputOrCleanFailed) {
  const auto script = work / "pondrel.sh";
  test::write_file(script, "printf '%s|' \"$@\"; printf 'done\\n' >&2\n");
  const Json global = {{"scriptPath", script.string()}, {"global", true}};
  // A good answer is a JSON string, hence the dump() here; failures further down come back as
  // plain text.
  EXPECT_EQ(invoke("run_clean", global.dump()).answer, Json("--clean-global|done\n").dump());

  const Json in_workspace = {
      {"scriptPath", script.string()}, {"global", false}, {"workspace", work.path().string()}};
  EXPECT_EQ(invoke("run_clean", in_workspace.dump()).answer,
            Json("--path|" + work.path().string() + "|--clean|done\n").dump());

  test::write_file(script, "echo 'volume in use' >&2; exit 1\n");
  EXPECT_EQ(invoke("run_clean", global.dump()).answer, "Clean failed: volume in use\n");

  // A number where the folder's text belongs is refused with the field's name rather than treated
  // as no workspace.
  const Json wrong = {{"scriptPath", script.string()}, {"global", false}, {"workspace", 3}};
  const auto refused = invoke("run_clean", wrong.dump());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.answer.find("`workspace`"), std::string::npos) << refused.answer;
}

}  // namespace
}  // namespace pondrel
