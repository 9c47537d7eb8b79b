/*
 * Follows a launch from its arguments to its end: run_arguments builds the words,
 * terminal_script_text and write_terminal_script make a shell script that deletes itself,
 * emulator_invocation finds a program to open it, and run_in_terminal_with joins these steps and
 * records the run. Stubs in a PATH of the test's own play terminal and launcher and write down
 * what they were given. As the terminal runs on its own, the tests wait for files or poll the run
 * history, within limits. The last part covers cleans, which run without a terminal and answer
 * with their output.
 */
#include "run/terminal_runner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "launch/approval_store.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_review.h"
#include "launch/launch_store.h"
#include "launch/launch_test_support.h"
#include "platform/digest.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "run/pending_approvals.h"
#include "run/run_history.h"
#include "run/run_logs.h"
#include "support/file_modes.h"
#include "support/stub_programs.h"

namespace pondrel {
namespace {

// Runs a terminal script as its terminal would, with Enter as the user's input, within
// `limit`: a script that hangs shows as a time-out.
std::expected<platform::ProcessResult, std::string> run_script_with_enter(
    const std::filesystem::path& script, std::chrono::seconds limit) {
  platform::RunOptions options;
  options.time_limit = limit;
  // The path goes in as `$0`, so it needs no quoting. The echo supplies the one line that the
  // script's `read` waits for, stderr joins stdout so that messages are checked in the order
  // written, and the pipeline's status is that of its last command, the script.
  return platform::run_process("/bin/bash", {"-c", "echo | \"$0\" 2>&1", script.string()}, options);
}

using test::agent_config;
using test::EnvGuard;
using test::StubBin;
using test::TempDir;
using Words = std::vector<std::string>;

TEST(RunArguments, RebuildFollowsTheNameAndLanguagesNeverAppear) {
  const struct {
    const char* what;
    LaunchConfig config;
    bool rebuild;
    Words args;
  } cases[] = {
      {"plain bash", agent_config("bash", false, ""), false, {"--path", "/w", "--launch", "n"}},
      {"rebuild before the agent",
       agent_config("claude", true, "-x \"a b\""),
       true,
       {"--path", "/w", "--launch", "n", "--rebuild", "claude-yolo", "--", "-x", "a b"}},
      {"languages stay in the launch file",
       agent_config("bash", false, "", {"python"}),
       false,
       {"--path", "/w", "--launch", "n"}},
      {"blank agent args",
       agent_config("gemini", false, "  "),
       false,
       {"--path", "/w", "--launch", "n", "gemini", "--"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The words come in a fixed order: folder, launch name, `--rebuild`, agent, `--`, agent words.
    // Plain bash adds no agent, the second argument of agent_config turns claude into claude-yolo,
    // and blank agent arguments still leave the bare `--`.
    EXPECT_EQ(run_arguments({"/w", "n", false}, c.config, c.rebuild), c.args);
  }
}

TEST(TerminalScript, RemovesItselfRunsTheLauncherAndWaitsWhenItFails) {
  // The order inside the text matters. The removal comes first, so the file is gone even if the
  // launcher never returns; bash goes on reading through its open descriptor. The status is saved
  // at once, since the comparison after it would overwrite `$?`. Words with spaces are quoted, and
  // the launcher's path, which needs no quotes, stays bare.
  EXPECT_EQ(terminal_script_text("/tmp dir/pondrel-a b.command", "/opt/pondrel.sh",
                                 {"--path", "/my ws", "--launch", "a b"}),
            "#!/bin/bash\n"
            "rm -f '/tmp dir/pondrel-a b.command'\n"
            "/opt/pondrel.sh --path '/my ws' --launch 'a b'\n"
            "status=$?\n"
            "if [ \"$status\" -ne 0 ]; then\n"
            "  printf '\\nThe launcher ended with status %d. Press Enter to close.' \"$status\"\n"
            "  read -r _\n"
            "fi\n"
            "exit \"$status\"\n");
}

TEST(TerminalScript, AFailedLauncherKeepsTheWindowUntilEnter) {
  TempDir dir;
  const struct {
    const char* launcher_body;
    int status;
    const char* output;
  } cases[] = {
      {"echo started\n", 0, "started\n"},
      {"echo broke >&2\nexit 3\n", 3,
       "broke\n\nThe launcher ended with status 3. Press Enter to close."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto launcher = dir / "pondrel.sh";
    test::write_program(launcher, std::string("#!/bin/bash\n") + c.launcher_body);
    const auto script = dir / "pondrel-x.command";
    ASSERT_TRUE(write_terminal_script(script, terminal_script_text(script, launcher.string(), {})));
    const auto ran = run_script_with_enter(script, std::chrono::seconds(10));
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->exit_code, c.status);
    // Success prints no prompt, so the window may close at once. On failure the prompt begins with
    // a line break, which is where the blank line after "broke" comes from.
    EXPECT_EQ(ran->out, c.output);
    EXPECT_FALSE(std::filesystem::exists(script));
  }
}

TEST(TerminalScript, TheWindowIsTitledByLaunchAndWorkspaceWithoutControlCharacters) {
  const struct {
    const char* launch;
    const char* workspace;
    // The workspace gives its last folder name, with a trailing slash ignored; "/" has none, so
    // the launch stands alone. Control characters vanish while the printable characters after them
    // stay: "p\x1b[2Jq\xc2\x9cr" becomes "p[2Jqr". The byte \xff is not UTF-8 and turns into the
    // replacement character.
    const char* title;
  } cases[] = {
      {"dev", "/home/me/api", "dev \u2013 api"},
      {"dev", "/home/me/api/", "dev \u2013 api"},
      {"dev", "/", "dev"},
      // An escape, a bell and a C1 string terminator would end the title and start a sequence.
      {"a\x1b]0;x\x07"
       "b",
       "/w/p\x1b[2Jq\xc2\x9cr", "a]0;xb \u2013 p[2Jqr"},
      {"caf\xc3\xa9", "/w/\xff", "caf\xc3\xa9 \u2013 \xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(terminal_title(c.launch, c.workspace), c.title);
  }
}

TEST(TerminalScript, RunsTheLauncherInTheWorkspaceUnderItsTitle) {
  TempDir dir;
  const auto ws = dir / "my ws";
  std::filesystem::create_directories(ws);
  const auto launcher = dir / "pondrel.sh";
  // Prints its working folder, which shows whether the script changed to the workspace first.
  test::write_program(launcher, "#!/bin/bash\npwd\n");
  const auto script = dir / "pondrel-x.command";
  const std::string text =
      terminal_script_text(script, launcher.string(), {}, {}, std::nullopt,
                           TerminalPlace{terminal_title("dev", ws.string()), ws});
  // The title is an argument of printf and not part of its format, so a percent sign in a name is
  // not read as a directive.
  EXPECT_NE(text.find("printf '\\033]0;%s\\007' 'dev \u2013 my ws'\n"), std::string::npos) << text;
  ASSERT_TRUE(write_terminal_script(script, text));
  const auto ran = run_script_with_enter(script, std::chrono::seconds(10));
  ASSERT_TRUE(ran.has_value()) << ran.error();
  // Just the folder: the title sequence stands in the script's text, but does not reach this
  // output, which is a pipe and not a terminal.
  EXPECT_EQ(ran->out, ws.string() + "\n");
}

// In a shared folder another user could take the script's name first; the per-user runtime
// folder is private. An empty or relative setting counts as none.
TEST(TerminalScript, PathIsInAPrivateTemporaryFolder) {
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> runtime;
    std::optional<std::string> tmpdir;
    // The runtime folder wins over TMPDIR, and "/tmp" is what remains when neither is usable.
    std::string folder;
  } cases[] = {
      {"/run/user/1000", "/var/tmp/me", "/run/user/1000"},
      {unset, "/var/tmp/me", "/var/tmp/me"},
      {"", "", "/tmp"},
      {"relative", unset, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime.value_or("(unset)") + " " + c.tmpdir.value_or("(unset)"));
    EnvGuard runtime("XDG_RUNTIME_DIR", c.runtime);
    EnvGuard tmpdir("TMPDIR", c.tmpdir);
    // The test makes none of these folders, so the choice rests on the settings alone.
    const std::filesystem::path first = terminal_script_path("my launch");
    EXPECT_EQ(first.parent_path(), std::filesystem::path(c.folder));
    // Where the folder is shared, another user must not be able to take the name first.
    EXPECT_THAT(first.filename().string(),
                ::testing::MatchesRegex("pondrel-my launch-[0-9a-f]{16}\\.command"));
    // The random part is new on each call, so two runs of one launch do not share a file.
    EXPECT_NE(terminal_script_path("my launch"), first);
  }
}

// A long launch name goes into the script's file name cut, between characters, so that Run
// never fails for a name the file system would refuse.
std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += unit;
  }
  return out;
}

TEST(TerminalScript, TheNameStaysWithinTheFileNameLimit) {
  TempDir dir;
  EnvGuard runtime("XDG_RUNTIME_DIR", std::nullopt);
  EnvGuard tmpdir("TMPDIR", dir.path().string());
  // One character each, of two, three and four UTF-8 bytes, so that the cut at 120 bytes meets
  // different widths.
  const std::string_view two = "\xC3\xA9";
  const std::string_view three = "\xE6\x97\xA5";
  const std::string_view four = "\xF0\x9F\x98\x80";
  const struct {
    const char* what;
    std::string name;
    std::string kept;  // the name's part in the file name
  } cases[] = {
      {"short", "dev", "dev"},
      {"ASCII at the limit", repeated("a", 120), repeated("a", 120)},
      {"long ASCII", repeated("a", 250), repeated("a", 120)},
      // 120 bytes hold 60 two-byte letters, 40 three-byte ones; a four-byte one across the cut
      // stays out whole.
      {"100 two-byte letters", repeated(two, 100), repeated(two, 60)},
      {"100 three-byte letters", repeated(three, 100), repeated(three, 40)},
      {"a letter across the cut", repeated("a", 1).append(repeated(four, 100)),
       repeated("a", 1).append(repeated(four, 29))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last row shows the cut at work: one byte and 29 characters of four bytes make 117, and a
    // thirtieth would end at 121, past the 120 allowed.
    const std::filesystem::path script = terminal_script_path(c.name);
    const std::string file = script.filename().string();
    // After the name: "-", 16 hex digits and ".command".
    EXPECT_EQ(file.substr(0, file.size() - 25), "pondrel-" + c.kept);
    // At most 8 bytes of prefix, 120 of name and 25 of ending: 153.
    EXPECT_LT(file.size(), 200U);
    // Writing the file shows that the file system accepts the name, which the length alone does
    // not.
    ASSERT_TRUE(write_terminal_script(script, "#!/bin/bash\n"));
    EXPECT_TRUE(std::filesystem::exists(script));
  }
}

class WriteTerminalScript : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path script = dir / "pondrel-x.command";
};

TEST_F(WriteTerminalScript, CreatesAnExecutableFileWithTheText) {
  ASSERT_TRUE(write_terminal_script(script, "#!/bin/bash\necho\n"));
  EXPECT_EQ(test::read_file(script), "#!/bin/bash\necho\n");
  // symlink_status looks at the entry itself; status would follow a link and report its target.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(script)));
  // The owner alone may read, write and run it: the terminal starts it as a program.
  EXPECT_EQ(test::mode_of(script), 0700u);
}

TEST_F(WriteTerminalScript, NeverWritesThroughWhatWasPlantedAtThePath) {
  // Someone else's link to a file of ours must not be followed; a stale file is replaced whole.
  const auto victim = dir / "victim";
  test::write_file(victim, "precious");
  // Set to 0600 so that giving the script its 0700 through a link would show as a changed mode.
  std::filesystem::permissions(
      victim, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const struct {
    const char* what;
    // Puts something in the script's place before the write. It counts on the path being free,
    // which the removal at the end of each round sees to.
    std::function<void()> plant;
  } cases[] = {
      {"link to a file", [&] { std::filesystem::create_symlink(victim, script); }},
      {"dangling link", [&] { std::filesystem::create_symlink(dir / "made-by-us", script); }},
      {"longer old file", [&] { test::write_file(script, std::string(1000, 'x')); }},
      {"hard link to a file", [&] { std::filesystem::create_hard_link(victim, script); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    ASSERT_TRUE(write_terminal_script(script, "new\n"));
    // Four bytes after 1000: writing over the old file without cutting it would leave a tail of x.
    EXPECT_EQ(test::read_file(script), "new\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(script)));
    // The hard link shares the victim's inode, so writing in place would change the victim even
    // though no symbolic link is involved. The path must get a new file instead.
    EXPECT_EQ(test::read_file(victim), "precious");
    EXPECT_EQ(test::mode_of(victim), 0600u);
    // Opening the dangling link for creation would have made this file.
    EXPECT_FALSE(std::filesystem::exists(dir / "made-by-us"));
    std::filesystem::remove(script);
  }
}

TEST_F(WriteTerminalScript, AFolderInTheWayIsAnError) {
  // A folder with contents cannot be removed as a single entry, so the path cannot be freed for
  // the script.
  std::filesystem::create_directories(script / "inside");
  const auto written = write_terminal_script(script, "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_THAT(written.error(), ::testing::EndsWith(")"));
  EXPECT_TRUE(std::filesystem::is_directory(script / "inside"));
}

TEST(TerminalInvocation, OpenAppPicksITermWhenItExists) {
  TempDir dir;
  const auto iterm = dir / "iTerm.app";
  EXPECT_EQ(open_app_invocation("/t/s.command", iterm),
            (TerminalInvocation{"open", {"-a", "Terminal", "/t/s.command"}}));
  // The same call now answers differently, so the folder is looked for each time. It serves only
  // as a sign that iTerm is there: the program is still named by `-a iTerm`, not by this path.
  std::filesystem::create_directories(iterm);
  EXPECT_EQ(open_app_invocation("/t/s.command", iterm),
            (TerminalInvocation{"open", {"-a", "iTerm", "/t/s.command"}}));
}

TEST(TerminalInvocation, EachEmulatorGetsTheScriptItsOwnWay) {
  const struct {
    std::string name;
    // What comes before the script depends on the program: some take the script bare, others want
    // `-e`, `-x` or `--` first, and wezterm a `start` command as well.
    Words args;
  } cases[] = {
      {"xdg-terminal-exec", {"/t/s"}},
      {"x-terminal-emulator", {"-e", "/t/s"}},
      {"gnome-terminal", {"--", "/t/s"}},
      {"kgx", {"--", "/t/s"}},
      {"ptyxis", {"--new-window", "--", "/t/s"}},
      {"konsole", {"-e", "/t/s"}},
      {"xfce4-terminal", {"-x", "/t/s"}},
      {"tilix", {"-x", "/t/s"}},
      {"terminator", {"-x", "/t/s"}},
      {"kitty", {"/t/s"}},
      {"alacritty", {"-e", "/t/s"}},
      {"foot", {"/t/s"}},
      {"wezterm", {"start", "--", "/t/s"}},
      {"xterm", {"-e", "/t/s"}},
  };
  EnvGuard terminal("TERMINAL", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row keeps that row's emulator the only one installed, so it is found
    // wherever it stands in the search order.
    StubBin bin;
    EnvGuard path("PATH", bin.path().string());
    bin.add(c.name, "");
    // The program comes back as a full path, so a later change of PATH or folder does not change
    // what starts.
    EXPECT_EQ(emulator_invocation("/t/s"), (TerminalInvocation{(bin / c.name).string(), c.args}));
  }
  // Every emulator the app tries, in its order: one added there needs its row here.
  Words tested;
  for (const auto& c : cases) {
    tested.push_back(c.name);
  }
  EXPECT_EQ(tested, known_terminal_emulators());
}

TEST(TerminalInvocation, TerminalVariableFirstThenTheListInOrder) {
  StubBin bin;
  for (const std::string& name : known_terminal_emulators()) {
    bin.add(name, "");
  }
  bin.add("my-term", "");
  EnvGuard path("PATH", bin.path().string());
  const struct {
    std::optional<std::string> terminal;
    // An empty TERMINAL counts as unset, and one that is not installed falls back to the list. A
    // full path is matched by its file name, so wezterm keeps `start --`; a program not in the
    // list, such as my-term, gets `-e`.
    TerminalInvocation expected;
  } cases[] = {
      {std::nullopt, {(bin / "xdg-terminal-exec").string(), {"/t/s"}}},
      {"", {(bin / "xdg-terminal-exec").string(), {"/t/s"}}},
      {"kitty", {(bin / "kitty").string(), {"/t/s"}}},
      {"my-term", {(bin / "my-term").string(), {"-e", "/t/s"}}},
      {(bin / "wezterm").string(), {(bin / "wezterm").string(), {"start", "--", "/t/s"}}},
      {"not-installed", {(bin / "xdg-terminal-exec").string(), {"/t/s"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal.value_or("(unset)"));
    EnvGuard terminal("TERMINAL", c.terminal);
    EXPECT_EQ(emulator_invocation("/t/s"), c.expected);
  }
  // These are the first three of the list, so the fourth, kgx, must come next.
  for (const char* gone : {"xdg-terminal-exec", "x-terminal-emulator", "gnome-terminal"}) {
    std::filesystem::remove(bin / gone);
  }
  EnvGuard terminal("TERMINAL", std::nullopt);
  EXPECT_EQ(emulator_invocation("/t/s"),
            (TerminalInvocation{(bin / "kgx").string(), {"--", "/t/s"}}));
}

TEST(TerminalInvocation, NoEmulatorIsAClearErrorNamingAMissingTerminalChoice) {
  StubBin bin;
  EnvGuard path("PATH", bin.path().string());
  // The names and their order are checked above, against the arguments each one takes.
  std::string known = "set TERMINAL or install one of ";
  for (const std::string& name : known_terminal_emulators()) {
    known += name + (name == known_terminal_emulators().back() ? "" : ", ");
  }
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "No terminal emulator found: " + known},
      {"not-installed",
       "No terminal emulator found: TERMINAL names \"not-installed\", which is not installed; " +
           known},
  };
  // A TERMINAL that cannot be found does not stop the search, so its name is reported in front of
  // the general advice.
  for (const auto& [terminal_choice, error] : cases) {
    EnvGuard terminal("TERMINAL", terminal_choice);
    const auto found = emulator_invocation("/t/s");
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), error);
  }
}

// A terminal chosen in Preferences is the only one tried, $TERMINAL and the list aside.
TEST(TerminalInvocation, TheTerminalChosenInPreferencesComesFirstAndAlone) {
  StubBin bin;
  bin.add("xterm", "");
  bin.add("kitty", "");
  bin.add("my-term", "");
  EnvGuard path("PATH", bin.path().string());
  // Installed and named here, so falling back from the missing `foot` would show as xterm instead
  // of an error.
  EnvGuard terminal("TERMINAL", "xterm");
  const struct {
    const char* what;
    // An emulator's name with an empty command, or "custom" with a command line. The line is split
    // as a shell would split it, so 'Pondrel run' stays one word, and the script is added as the
    // last one. Both empty means automatic, where TERMINAL applies.
    TerminalChoice choice;
    std::expected<TerminalInvocation, std::string> expected;
  } cases[] = {
      {"automatic", {"", ""}, TerminalInvocation{(bin / "xterm").string(), {"-e", "/t/s"}}},
      {"a known emulator", {"kitty", ""}, TerminalInvocation{(bin / "kitty").string(), {"/t/s"}}},
      {"a known emulator not installed",
       {"foot", ""},
       std::unexpected(std::string(
           "No terminal emulator found: foot, chosen in Preferences, is not installed"))},
      {"a custom command, the script last",
       {"custom", "my-term --title 'Pondrel run' -e"},
       TerminalInvocation{(bin / "my-term").string(), {"--title", "Pondrel run", "-e", "/t/s"}}},
      {"a custom command not installed",
       {"custom", "gone-term -e"},
       std::unexpected(std::string("No terminal emulator found: The terminal command's program is "
                                   "not installed: gone-term; change it in Preferences"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(emulator_invocation("/t/s", c.choice), c.expected);
  }
}

TEST(TerminalInvocation, OnlyChoicesThatCanStartAreStored) {
  StubBin bin;
  bin.add("my-term", "");
  EnvGuard path("PATH", bin.path().string());
  const struct {
    // A custom command's program has to be found in PATH now, while a known name passes without
    // being installed.
    TerminalChoice choice;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"", ""}, ""},
      // Not installed yet is no reason to refuse it: it is said when it is used.
      {{"alacritty", ""}, ""},
      {{"custom", "my-term -e"}, ""},
      {{"rxvt", ""}, "Not a terminal this app knows: rxvt"},
      {{"custom", "  "}, "The terminal command is empty"},
      {{"custom", "my-term 'open"}, "The terminal command cannot be read: "},
      {{"custom", "gone-term"}, "The terminal command's program is not installed: gone-term"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice.terminal + ": " + c.choice.command);
    const auto checked = check_terminal_choice(c.choice);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      // A prefix is compared because the message for an unreadable command goes on after its
      // colon.
      EXPECT_TRUE(checked.error().starts_with(c.error)) << checked.error();
    }
  }
}

// Preferences' Test: an answer only once the script ran, or the terminal's failure; no script
// is left behind either way.
TEST(TerminalTest, AnswersOnceTheScriptRanOrWhyItDidNot) {
  const test::TempDir tmp;
  EnvGuard tmp_env{"TMPDIR", tmp.path().string()};
  EnvGuard runtime_env{"XDG_RUNTIME_DIR", std::nullopt};
  const struct {
    const char* what;
    // In the first row `shift` drops `-e` and exec runs the script, with an empty input so that
    // nothing can wait for a key. In the second the terminal ends before it touches the script.
    std::string body;
    std::expected<std::string, std::string> answer;
  } cases[] = {
      {"the script runs", "shift\nexec \"$@\" </dev/null\n", std::string("my-term")},
      {"the terminal fails first", "exit 3\n",
       std::unexpected(std::string("my-term ended with status 3 without running the test"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubBin bin;
    bin.add("my-term", c.body);
    EnvGuard path("PATH", bin.path().string() + ":/usr/bin:/bin");
    TerminalSettings settings;
    settings.choice = {"custom", "my-term -e"};
    // The limit is far above what either row needs, so both answers must come from what the
    // terminal did and not from the limit running out.
    EXPECT_EQ(test_terminal_with(settings, std::chrono::seconds(60)), c.answer);
    // The stub's folder is made there too.
    for (const auto& left : std::filesystem::directory_iterator(tmp.path())) {
      EXPECT_FALSE(left.path().filename().string().starts_with("pondrel-terminal-test"))
          << left.path();
    }
  }
}

// A terminal stand-in: records its arguments, then runs its last one, as a real one would in
// its new window.
std::string terminal_body(const std::filesystem::path& record) {
  return test::recording_launcher_body(record) + "for last; do :; done\nexec \"$last\"\n";
}

// Sets up a machine in miniature: tools the script needs, no emulator until a test adds one, and
// state below a scratch folder. Members are built in order, so folders come before the stubs and
// guards that use them.
class RunInTerminal : public ::testing::Test {
 protected:
  TempDir tmp;
  TempDir work;
  StubBin bin{"rm", "mv", "sha256sum", "stat", "timeout", "dd", "find", "sort", "date"};
  EnvGuard path{"PATH", bin.path().string()};
  // Set after `bin` is made, so the stubs' folder lies elsewhere and `tmp` holds terminal scripts,
  // apart from what a test puts there itself. Several tests rely on that to find it empty.
  EnvGuard tmpdir{"TMPDIR", tmp.path().string()};
  EnvGuard runtime_env{"XDG_RUNTIME_DIR", std::nullopt};
  EnvGuard terminal{"TERMINAL", std::nullopt};
  EnvGuard state_env{"XDG_STATE_HOME", (work / "state").string()};
  std::filesystem::path launcher_record = work / "launcher-args";
  std::filesystem::path terminal_record = work / "terminal-args";
  // With a space and an apostrophe in its name, the launcher starts only if the script quotes its
  // path properly.
  std::filesystem::path launcher =
      bin.add("pondrel launcher's.sh", test::recording_launcher_body(launcher_record));
};

TEST_F(RunInTerminal, BothStrategiesRunTheLauncherWithTheRunArgumentsAndLeaveNoFile) {
  EnvGuard home("HOME", (work / "home").string());
  // `$HOME` and the quotes must reach the launcher as they stand, so an unquoted or twice expanded
  // path would fail the comparison.
  const std::string workspace = (work / "My App $HOME 'q'").string();
  const std::string name = "it's a launch";
  // The agent words come from the approved launch file, as this app saved it.
  const std::string text =
      render_launch_file(agent_config("claude", true, "--model \"fix it\"", {"python"}));
  std::filesystem::create_directories(launch_dir(workspace, false));
  test::write_file(launch_file_path(workspace, name, false), text);
  // Approval is for these exact bytes in the local scope, so the run below needs no fingerprint
  // from a review.
  ASSERT_TRUE(remember_approved({workspace, name, false}, text));
  const Words launcher_args = {"--path",      workspace, "--launch", name,    "--rebuild",
                               "claude-yolo", "--",      "--model",  "fix it"};
  // The script's name is random: its place in the recording is checked by pattern.
  const std::string script = "(script)";

  const struct {
    const char* what;
    platform::TerminalKind kind;
    std::filesystem::path iterm_app;
    const char* program;  // the stub that stands in for the terminal
    Words terminal_args;
    std::string shown_as;  // what the window says it started the launch in
  } cases[] = {
      {"open with Terminal",
       platform::TerminalKind::open_app,
       work / "iTerm.app",
       "open",
       {"-a", "Terminal", script},
       "Terminal"},
      {"open with iTerm",
       platform::TerminalKind::open_app,
       work / "iTerm-present.app",
       "open",
       {"-a", "iTerm", script},
       "iTerm"},
      {"emulator from the list",
       platform::TerminalKind::emulator_list,
       work / "unused",
       "xterm",
       {"-e", script},
       "xterm"},
  };
  std::filesystem::create_directories(work / "iTerm-present.app");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Added for one case and removed at its end, so the emulator search finds no leftover of
    // another case.
    const auto stub = bin.add(c.program, terminal_body(terminal_record));
    // Each case starts the same launch again, its last run perhaps not ended.
    TerminalSettings settings;
    settings.kind = c.kind;
    settings.iterm_app = c.iterm_app;
    // The arguments after the launch are rebuild, the fingerprints approved in a review (none
    // here) and leave to start while an earlier run of the launch may still be live.
    const auto ran =
        run_in_terminal_with(settings, launcher.string(), {workspace, name, false}, true, {}, true);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(*ran, c.shown_as);
    EXPECT_EQ(test::split_recording(test::wait_for_file(launcher_record)), launcher_args);
    Words terminal_args = test::split_recording(test::read_file(terminal_record));
    ASSERT_FALSE(terminal_args.empty());
    EXPECT_THAT(terminal_args.back(),
                ::testing::MatchesRegex(".*/pondrel-it's a launch-[0-9a-f]{16}\\.command"));
    EXPECT_EQ(std::filesystem::path(terminal_args.back()).parent_path(), tmp.path());
    // The script deletes itself before it starts the launcher, so by now it must be gone.
    EXPECT_FALSE(std::filesystem::exists(terminal_args.back()));
    terminal_args.back() = script;
    EXPECT_EQ(terminal_args, c.terminal_args);
    // Otherwise the next case's wait would end at once on this recording.
    std::filesystem::remove(launcher_record);
    std::filesystem::remove(stub);
  }
}

TEST_F(RunInTerminal, NamesThatAreNotOnePathComponentAreRefusedBeforeAnythingIsWritten) {
  // A terminal is there, so the refusal cannot come from a missing one.
  bin.add("xterm", terminal_body(terminal_record));
  std::filesystem::create_directories(tmp / "sub");
  // The length of 3 keeps the zero byte and the b behind it; without it the string would end after
  // a, an ordinary name.
  const std::string names[] = {"a/b", "../escape", ".", "..", "", "/abs", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto ran =
        run_in_terminal_with(TerminalSettings{}, launcher.string(), {"/w", name, false}, false);
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error(), "Invalid launch name");
  }
  // Nothing but the folder made above, and no terminal was started.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_FALSE(std::filesystem::exists(tmp.path().parent_path() / "escape.command"));
  EXPECT_FALSE(std::filesystem::exists(terminal_record));
}

// Run starts exactly what the user approved: a launch file that is neither approved nor approved
// in the review just now starts nothing, and approval is recorded only once the terminal started.
TEST_F(RunInTerminal, StartsOnlyApprovedLaunchFilesAndApprovesThemOnlyOnceStarted) {
  EnvGuard home("HOME", (work / "home").string());
  const std::string workspace = (work / "ws").string();
  bin.add("xterm", terminal_body(terminal_record));
  // The file lies in the shared scope while the run asks for the local one: the review covers the
  // name in both scopes, so it still stops the run.
  std::filesystem::create_directories(launch_dir(workspace, true));
  test::write_file(launch_file_path(workspace, "dev", true), "volume /:/host:rw\n");

  const auto refused =
      run_in_terminal_with(TerminalSettings{}, launcher.string(), {workspace, "dev", false}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNeedsReview);
  EXPECT_FALSE(std::filesystem::exists(terminal_record));
  EXPECT_EQ(review_launch({workspace, "dev", true})->state, "new");

  // Stands for the user's yes to these exact bytes, passed with the run.
  const std::string fingerprint = review_launch({workspace, "dev", true})->files.at(0).fingerprint;
  const auto ran = run_in_terminal_with(TerminalSettings{}, launcher.string(),
                                        {workspace, "dev", false}, false, {fingerprint});
  ASSERT_TRUE(ran) << ran.error();
  // The launcher has to have started before approvals are settled: until then the approval is
  // pending, and settling would not make it count.
  EXPECT_FALSE(test::wait_for_file(launcher_record).empty());
  settle_pending_approvals();
  EXPECT_EQ(review_launch({workspace, "dev", true})->state, "approved");
}

// The launch counts as approved only once the script checked it and started the launcher: a
// terminal that fails, or hands the script to nothing, approves nothing.
TEST_F(RunInTerminal, ATerminalThatNeverRunsTheScriptApprovesNothing) {
  EnvGuard home("HOME", (work / "home").string());
  const std::string workspace = (work / "ws").string();
  std::filesystem::create_directories(launch_dir(workspace, false));
  const auto file = launch_file_path(workspace, "dev", false);
  const struct {
    const char* what;
    std::string terminal_body;
    // Runs while the xterm stub is still waiting, so the launch file can change between the pins
    // and the script's own check.
    std::function<void()> after_start;
    const char* state;  // the run's, once the terminal is done with it
    bool script_left;
    // Set for the one row that bypasses the xterm stub; elsewhere TERMINAL is unset and the stub
    // is found through PATH.
    std::optional<std::string> terminal_choice = std::nullopt;
  } cases[] = {
      {"TERMINAL=/bin/false", "", [] {}, "unstarted", false, "/bin/false"},
      {"the terminal fails at once", "exit 1\n", [] {}, "unstarted", false},
      // Like a terminal that hands the script to a server that never runs it.
      {"the terminal exits without running it", "exit 0\n", [] {}, "running", true},
      {"the script refuses a changed file", "for last; do :; done\nexec \"$last\" </dev/null\n",
       [&] { test::write_file(file, "volume /:/host:rw\n"); }, "refused", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(file, "agent claude\n");
    const std::string fingerprint =
        review_launch({workspace, "dev", false})->files.at(0).fingerprint;
    // The change comes while the terminal opens: after the pins, before the script runs.
    bin.add("xterm",
            "while [ ! -e '" + (work / "go").string() + "' ]; do :; done\n" + c.terminal_body);
    EnvGuard terminal_choice("TERMINAL", c.terminal_choice);
    // A run the terminal never ran stays unended for a while: the next case starts another.
    const auto ran = run_in_terminal_with(TerminalSettings{}, launcher.string(),
                                          {workspace, "dev", false}, false, {fingerprint}, true);
    ASSERT_TRUE(ran) << ran.error();
    c.after_start();
    // Lets the stub go on. It must come after after_start, or the script could run before the file
    // changed.
    test::write_file(work / "go", "");
    std::optional<RunEntry> last;
    // A thousand tries 20 milliseconds apart allow about 20 seconds. The newest run comes first,
    // so front() is this case's.
    for (int tries = 0; tries < 1000; ++tries) {
      const auto runs = list_runs(workspace);
      ASSERT_TRUE(runs) << runs.error();
      if (!runs->empty() && runs->front().state == c.state) {
        last = runs->front();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(last);
    // With a failed terminal the file goes although the script never ran; after an exit status of
    // 0 it stays, and the run still reads "running", since the script might yet be started.
    EXPECT_EQ(std::filesystem::is_empty(tmp.path()), !c.script_left);
    settle_pending_approvals();
    EXPECT_NE(review_launch({workspace, "dev", false})->state, "approved");
    EXPECT_FALSE(std::filesystem::exists(launcher_record));
    // The marker and any script left would spoil the next case, whose stub waits for the marker
    // and whose check looks for an empty folder.
    std::filesystem::remove(work / "go");
    for (const auto& left : std::filesystem::directory_iterator(tmp.path())) {
      std::filesystem::remove(left.path());
    }
  }
}

// Between the review and the launcher's start an agent could still rewrite or plant a launch
// file; the script checks every file of the name right before it starts the launcher.
TEST_F(RunInTerminal, TheScriptStartsNothingWhenALaunchFileChangedAfterApproval) {
  EnvGuard home("HOME", (work / "home").string());
  const std::string workspace = (work / "ws").string();
  const auto local = launch_file_path(workspace, "dev", false);
  const auto shared = launch_file_path(workspace, "dev", true);
  const struct {
    const char* what;
    // Applied after the pins are taken and written into the script, so the script itself has to
    // find it out.
    std::function<void()> change;
    bool starts;
  } cases[] = {
      {"nothing changed", [] {}, true},
      {"the file rewritten", [&] { test::write_file(local, "volume /:/host:rw\n"); }, false},
      {"the file removed", [&] { std::filesystem::remove(local); }, false},
      {"a file planted in the other scope",
       [&] {
         std::filesystem::create_directories(shared.parent_path());
         test::write_file(shared, "embed-docker true\n");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the case before left in either scope.
    std::filesystem::remove_all(work / "ws");
    ASSERT_TRUE(save_launch({workspace, "dev", false}, agent_config("claude", false, "")));
    // Covers the name in both scopes; for the missing shared file the pin says that nothing may be
    // there, which is how the planted file is caught.
    const auto pins = pin_launch_files({workspace, "dev", false}, {});
    ASSERT_TRUE(pins) << pins.error();
    const auto script = tmp / "pondrel-dev.command";
    ASSERT_TRUE(write_terminal_script(
        script, terminal_script_text(script, launcher.string(), {"--launch", "dev"}, *pins)));
    c.change();
    const auto ran = run_script_with_enter(script, std::chrono::seconds(10));
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(std::filesystem::exists(launcher_record), c.starts);
    if (!c.starts) {
      EXPECT_EQ(ran->exit_code, 1);
      EXPECT_EQ(ran->out, std::string(kLaunchChangedMessage) + "\nPress Enter to close.");
    }
    std::filesystem::remove(launcher_record);
  }
}

// The script checks what the launcher will read by name: a regular file or a real folder with the
// approved bytes, checked without following a link or waiting on a FIFO, and the same file
// still there right before the launcher starts. Paths hold bytes a shell would take apart.
TEST(TerminalScriptPins, StartsOnlyWhenEveryPinIsTheVeryFileOrFolderApproved) {
  TempDir work;
  const auto real_sort = platform::find_program("sort");
  ASSERT_TRUE(real_sort);
  StubBin bin{"rm", "mv", "cp", "sha256sum", "stat", "timeout", "dd", "find", "date"};
  EnvGuard path("PATH", bin.path().string());
  // Quotes, a command substitution, backticks, a line break and a dash right after it: wrong
  // quoting in the script would break the path or run parts of it.
  const std::filesystem::path ws = work / "ws it's $(touch x) `q` \"\n-";
  const auto file = ws / "dev";
  const auto copy = ws / "copy";
  const auto folder = ws / "config.p";
  const auto absent = ws / "other";
  const auto swap_marker = work / "swap";
  const std::string approved = "agent claude\n";
  // The listing is taken last: its `sort` can swap the file after the file's own check.
  bin.add("sort", "if [ -e " + test::shell_quote(swap_marker.string()) + " ]; then cp " +
                      test::shell_quote(file.string()) + " " + test::shell_quote(copy.string()) +
                      " && mv " + test::shell_quote(copy.string()) + " " +
                      test::shell_quote(file.string()) + "; fi\nexec " +
                      test::shell_quote(real_sort->string()) + " \"$@\"\n");
  const auto launcher_record = work / "launcher-args";
  const auto launcher = bin.add("launcher", test::recording_launcher_body(launcher_record));
  // One pin of each sort: a file with the digest of its bytes, a folder with the digest of its
  // listing, and a path without a digest, where nothing may exist.
  std::vector<LaunchFilePin> pins(3);
  pins[0].path = file;
  pins[0].sha256 = platform::sha256_hex(approved);
  pins[1].kind = PinKind::listing;
  pins[1].path = folder;
  // One line for each entry below the folder, a letter for folder, file or link and then the
  // relative path, in sorted order. File contents are not part of it, so this notices added,
  // removed or retyped entries.
  pins[1].sha256 = platform::sha256_hex("d sub\nf sub/y\nf x\nl ln\n");
  pins[2].path = absent;

  // A writer that keeps the FIFO open, holding the approved bytes.
  std::optional<platform::UniqueFd> writer;
  // A plain read of a FIFO without a writer would wait for one; with a writer that stays open it
  // would get the right bytes but no end. Both have to be turned down without hanging.
  const auto fifo = [&](bool with_writer) {
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    if (with_writer) {
      // Opened for reading and writing, which on Linux does not wait for another end.
      writer.emplace(::open(file.c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(::write(writer->get(), approved.data(), approved.size()),
                static_cast<ssize_t>(approved.size()));
    }
  };
  const auto replace_with_link = [&](const std::filesystem::path& at,
                                     const std::filesystem::path& to) {
    std::filesystem::remove_all(at);
    std::filesystem::create_symlink(to, at);
  };
  const struct {
    const char* what;
    std::function<void()> change;
    bool starts;
  } cases[] = {
      {"nothing changed", [] {}, true},
      {"a FIFO without a writer", [&] { fifo(false); }, false},
      {"a FIFO whose writer holds the approved bytes", [&] { fifo(true); }, false},
      {"a link to an identical file",
       [&] {
         test::write_file(copy, approved);
         replace_with_link(file, copy);
       },
       false},
      {"a link to a device", [&] { replace_with_link(file, "/dev/null"); }, false},
      {"a device node",
       [&] {
         std::filesystem::remove(file);
         // Where devices cannot be made, a FIFO stands in.
         if (::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
           ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         }
       },
       false},
      {"the file changed", [&] { test::write_file(file, "agent gemini\n"); }, false},
      {"a file where none was", [&] { test::write_file(absent, approved); }, false},
      {"a dangling link where none was",
       [&] { std::filesystem::create_symlink(ws / "nowhere", absent); }, false},
      {"a file added below the folder", [&] { test::write_file(folder / "sub" / "z", ""); }, false},
      {"the folder a link to an identical one",
       [&] {
         std::filesystem::rename(folder, ws / "elsewhere");
         std::filesystem::create_symlink(ws / "elsewhere", folder);
       },
       false},
      {"the file swapped for a copy after its check", [&] { test::write_file(swap_marker, ""); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writer.reset();
    // The tree is built afresh, because cases add, rename and replace entries. It has to match the
    // listing digested above: sub, sub/y, x and the link ln.
    std::filesystem::remove_all(ws);
    std::filesystem::remove_all(swap_marker);
    std::filesystem::create_directories(folder / "sub");
    test::write_file(file, approved);
    test::write_file(folder / "x", "");
    test::write_file(folder / "sub" / "y", "");
    std::filesystem::create_symlink("x", folder / "ln");
    const auto script = work / "pondrel-dev.command";
    ASSERT_TRUE(write_terminal_script(
        script, terminal_script_text(script, launcher.string(), {"--launch", "dev"}, pins)));
    c.change();
    // Longer than the script's own bound on what it reads.
    const auto ran = run_script_with_enter(script, std::chrono::seconds(30));
    ASSERT_TRUE(ran) << ran.error();
    // A script stuck on a FIFO or a device would be stopped by the limit and show here.
    EXPECT_FALSE(ran->timed_out);
    EXPECT_EQ(std::filesystem::exists(launcher_record), c.starts);
    EXPECT_EQ(ran->exit_code, c.starts ? 0 : 1);
    if (!c.starts) {
      EXPECT_EQ(ran->out, std::string(kLaunchChangedMessage) + "\nPress Enter to close.");
    }
    std::filesystem::remove(launcher_record);
  }
}

// The terminal may start the script in a workspace; with an empty or relative PATH entry, that
// folder's own `rm` or `stat` would run, and could pass any check.
TEST(TerminalScript, ToolsNeverComeFromTheFolderItRunsIn) {
  TempDir work;
  StubBin bin{"rm", "mv", "sha256sum", "stat", "timeout", "dd"};
  const auto here = work / "workspace";
  const auto pwned = work / "pwned";
  // The tools are planted in the current folder and in `relative` below it, to match the three
  // PATH entries tried further down.
  for (const auto& folder : {here, here / "relative"}) {
    for (const char* tool : {"rm", "mv", "sha256sum", "stat", "timeout", "dd"}) {
      std::filesystem::create_directories(folder);
      test::write_program(folder / tool,
                          "#!/bin/sh\ntouch " + test::shell_quote(pwned.string()) + "\n");
    }
  }
  const auto approved = work / "dev.conf";
  test::write_file(approved, "agent claude\n");
  std::vector<LaunchFilePin> pins(1);
  pins[0].path = approved;
  pins[0].sha256 = platform::sha256_hex("agent claude\n");
  const auto launcher_record = work / "launcher-args";
  const auto launcher = bin.add("launcher", test::recording_launcher_body(launcher_record));
  // An empty entry means the current folder to a shell, just like "."; each of the three stands in
  // front of the real tools and would win an ordinary search.
  for (const std::string& entries :
       {std::string(":"), std::string("relative:"), std::string(".:")}) {
    SCOPED_TRACE(entries);
    EnvGuard path("PATH", entries + bin.path().string());
    const auto script = work / "pondrel-dev.command";
    ASSERT_TRUE(
        write_terminal_script(script, terminal_script_text(script, launcher.string(), {}, pins)));
    platform::RunOptions options;
    options.working_dir = here;
    options.time_limit = std::chrono::seconds(30);
    const auto ran = platform::run_process("/bin/bash", {script.string()}, options);
    ASSERT_TRUE(ran) << ran.error();
    // Success needs the digest and file checks to pass, which takes the real tools.
    EXPECT_EQ(ran->exit_code, 0) << ran->out << ran->err;
    EXPECT_TRUE(std::filesystem::exists(launcher_record));
    EXPECT_FALSE(std::filesystem::exists(pwned));
    // Gone, so the real `rm` was the one that ran.
    EXPECT_FALSE(std::filesystem::exists(script));
    std::filesystem::remove(launcher_record);
  }
}

// Each run goes into the run history when it starts, and the script adds how the launcher
// ended: the exit status, whatever it is.
TEST_F(RunInTerminal, RecordsTheRunAndTheLaunchersExitStatus) {
  EnvGuard home("HOME", (work / "home").string());
  const std::string workspace = (work / "ws").string();
  bin.add("xterm", terminal_body(terminal_record));
  std::filesystem::create_directories(launch_dir(workspace, false));
  // `@hidden` marks the variable below it, whose value must be masked in the history's copy of the
  // text while the file keeps it.
  test::write_file(launch_file_path(workspace, "dev", false),
                   "agent claude\n# @hidden\nenv TOKEN=s3cret\n");
  const std::string fingerprint = review_launch({workspace, "dev", false})->files.at(0).fingerprint;
  const struct {
    int exit;
    bool rebuild;
    const char* state;
  } cases[] = {{0, false, "ended"}, {3, true, "failed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    const auto exiting = bin.add("launcher-" + std::to_string(c.exit) + ".sh",
                                 "exit " + std::to_string(c.exit) + "\n");
    // No leave for a second start is given: the loop waits for the first run to end, so the launch
    // is free again.
    const auto ran = run_in_terminal_with(TerminalSettings{}, exiting.string(),
                                          {workspace, "dev", false}, c.rebuild, {fingerprint});
    ASSERT_TRUE(ran) << ran.error();
    std::optional<RunEntry> last;
    for (int tries = 0; tries < 1000; ++tries) {
      const auto runs = list_runs(workspace);
      ASSERT_TRUE(runs) << runs.error();
      // The record exists from the start of the run, so the newest entry is this one, and it stays
      // "running" until the script adds the exit status.
      if (!runs->empty() && runs->front().state != "running") {
        last = runs->front();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->state, c.state);
    EXPECT_EQ(last->exit_status, c.exit);
    EXPECT_EQ(last->run.launch, "dev");
    EXPECT_EQ(last->run.scope, "local");
    EXPECT_EQ(last->run.rebuild, c.rebuild);
    EXPECT_EQ(last->run.terminal, "xterm");
    // The run names the approved bytes by the same fingerprint that the review gave, although the
    // text kept beside it is masked.
    EXPECT_EQ(last->run.sha256, fingerprint);
    EXPECT_TRUE(last->has_text);
    EXPECT_EQ(read_run_text(last->run.id), "agent claude\n# @hidden\nenv TOKEN=(hidden)\n");
    EXPECT_EQ(
        last->run.command,
        launcher_command_text(exiting.string(),
                              *run_arguments({workspace, "dev", false},
                                             agent_config("claude", false, "", {}), c.rebuild)));
  }
  EXPECT_EQ(list_runs(workspace)->size(), 2U);
}

// The launcher runs under `script`, which keeps what it prints in the run's log (the owner's
// alone) and hands its exit status on; without `script` it runs all the same, and the log says
// that nothing was kept.
TEST_F(RunInTerminal, KeepsTheOutputInTheRunsLogWithTheExitStatus) {
  EnvGuard home("HOME", (work / "home").string());
  const std::string workspace = (work / "ws").string();
  bin.add("xterm", terminal_body(terminal_record));
  std::filesystem::create_directories(launch_dir(workspace, false));
  test::write_file(launch_file_path(workspace, "dev", false), "agent claude\n");
  const std::string fingerprint = review_launch({workspace, "dev", false})->files.at(0).fingerprint;
  const struct {
    bool script;
    int exit;
    std::string output;
  } cases[] = {
      {true, 0, "said 0 in 'quotes' $HOME\n"},
      {true, 3, "said 3 in 'quotes' $HOME\n"},
      {false, 3, std::string(kNoScriptMessage) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << " " << c.exit);
    // PATH holds the stub folder alone, so removing this entry takes `script` away for the next
    // case.
    std::filesystem::remove(bin / "script");
    if (c.script) {
      std::filesystem::create_symlink("/usr/bin/script", bin / "script");
    }
    // The backslash keeps the inner shell from expanding `$HOME`, so the log must show the five
    // characters as they are.
    const auto saying =
        bin.add("says-" + std::to_string(c.exit) + ".sh",
                "printf '%s\\n' \"said " + std::to_string(c.exit) +
                    " in 'quotes' \\$HOME\"\nexit " + std::to_string(c.exit) + "\n");
    ASSERT_TRUE(run_in_terminal_with(TerminalSettings{}, saying.string(), {workspace, "dev", false},
                                     false, {fingerprint}, true));
    std::optional<RunEntry> last;
    for (int tries = 0; tries < 1000 && !last; ++tries) {
      const auto runs = list_runs(workspace);
      ASSERT_TRUE(runs) << runs.error();
      if (!runs->empty() && runs->front().state != "running") {
        last = runs->front();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ASSERT_TRUE(last);
    // In the last row there is no `script` at all, and the status still has to arrive.
    EXPECT_EQ(last->exit_status, c.exit);
    const auto log = run_log_path(last->run.id);
    ASSERT_TRUE(log);
    // The log may hold whatever the launcher printed, so its folder and file are closed to other
    // users.
    EXPECT_EQ(test::mode_of(log->parent_path()), 0700U);
    EXPECT_EQ(test::mode_of(*log), 0600U);
    const auto read = read_run_log(last->run.id, 0);
    ASSERT_TRUE(read) << read.error();
    std::string text;
    for (const OutputSpan& span : read->text) {
      text += span.text;
    }
    // Only the beginning is compared, since `script` may add lines of its own at the end.
    EXPECT_TRUE(text.starts_with(c.output)) << text;
  }
}

// The script's lock says whether a run is live: while its launcher runs (even with the script
// killed), the launch is refused a second start unless another is asked for; once both are
// killed the run reads "lost" at once, with no grace period, and its lock file is gone.
TEST_F(RunInTerminal, ALiveRunIsKnownByItsLockAndRefusesASecondStart) {
  EnvGuard home("HOME", (work / "home").string());
  // The fixture's PATH has no flock, which the script needs to mark itself as live.
  std::filesystem::create_symlink("/usr/bin/flock", bin / "flock");
  const std::string workspace = (work / "ws").string();
  std::filesystem::create_directories(launch_dir(workspace, false));
  test::write_file(launch_file_path(workspace, "dev", false), "agent claude\n");
  const std::string fingerprint = review_launch({workspace, "dev", false})->files.at(0).fingerprint;
  const auto script_pid = work / "script-pid";
  const auto launcher_pid = work / "launcher-pid";
  // exec keeps the process id, so the one written here is the script's own once it runs.
  bin.add("xterm", "printf %s $$ > '" + script_pid.string() +
                       "'\nfor last; do :; done\nexec \"$last\" </dev/null\n");
  // Writes the id under another name and renames it, so that the file appears complete. exec keeps
  // the id for the sleep, which outlasts the test's waits and is ended by a signal.
  const auto sleeper =
      bin.add("sleeper.sh", "printf %s $$ > '" + launcher_pid.string() + ".new'\nmv '" +
                                launcher_pid.string() + ".new' '" + launcher_pid.string() +
                                "'\nexec /bin/sleep 600\n");
  const auto quick = bin.add("quick.sh", "exit 0\n");
  // Gives the state that the history reports at this moment, or "absent" when the run is not
  // listed.
  auto state_of = [&](const std::string& id) {
    const auto runs = list_runs(workspace);
    EXPECT_TRUE(runs) << runs.error();
    for (const RunEntry& entry : runs.value_or(std::vector<RunEntry>{})) {
      if (entry.run.id == id) {
        return entry.state;
      }
    }
    return std::string("absent");
  };
  // Waits for the condition on the run's state, a few seconds at most.
  auto settled = [&](const std::string& id, auto done) {
    // After five seconds the last state seen is returned, so a run that never settles fails the
    // comparison with a readable value.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string state = state_of(id);
    while (!done(state) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      state = state_of(id);
    }
    return state;
  };
  const struct {
    const char* what;
    std::optional<std::string> runtime;
    std::filesystem::path folder;  // where the lock files go
  } cases[] = {
      {"in the runtime folder", (work / "runtime").string(), work / "runtime" / "pondrel" / "runs"},
      {"beside the history", std::nullopt, work / "state" / "pondrel" / "runs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvGuard runtime("XDG_RUNTIME_DIR", c.runtime);
    // Old ids would end the wait below at once and point at processes of the case before.
    std::filesystem::remove(script_pid);
    std::filesystem::remove(launcher_pid);
    ASSERT_TRUE(run_in_terminal_with(TerminalSettings{}, sleeper.string(),
                                     {workspace, "dev", false}, false, {fingerprint}));
    const std::string launcher_process = test::wait_for_file(launcher_pid);
    ASSERT_FALSE(launcher_process.empty());
    // Written before the launcher started, so no wait is needed.
    const std::string script_process = test::read_file(script_pid);
    const std::string id = list_runs(workspace)->front().run.id;
    EXPECT_EQ(state_of(id), "running");
    EXPECT_EQ(test::mode_of(c.folder), 0700U);
    EXPECT_EQ(test::mode_of(c.folder / (id + ".live")), 0600U);

    // Neither a fingerprint nor leave for a second start is passed: the first run approved the
    // file, and its lock is what stops this one.
    const auto again = run_in_terminal_with(TerminalSettings{}, quick.string(),
                                            {workspace, "dev", false}, false, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), std::string(kAlreadyRunning) + id);
    // The same launch goes through once a second start is allowed, and the first run stays live
    // beside it.
    ASSERT_TRUE(run_in_terminal_with(TerminalSettings{}, quick.string(), {workspace, "dev", false},
                                     false, {}, true));
    const std::string other = list_runs(workspace)->front().run.id;
    EXPECT_EQ(settled(other, [](const std::string& s) { return s != "running"; }), "ended");

    // The launcher holds the lock on its own.
    ASSERT_EQ(::kill(std::stoi(script_process), SIGKILL), 0);
    // Read at once, without waiting: the launcher inherited the open descriptor, and a flock lasts
    // until the last copy of it is closed.
    EXPECT_EQ(state_of(id), "running");
    ASSERT_EQ(::kill(std::stoi(launcher_process), SIGKILL), 0);
    EXPECT_EQ(settled(id, [](const std::string& s) { return s != "running"; }), "lost");
    EXPECT_EQ(state_of(id), "lost");
    EXPECT_FALSE(std::filesystem::exists(c.folder / (id + ".live")));
    // No leave is given here: a lost run no longer blocks the launch.
    ASSERT_TRUE(run_in_terminal_with(TerminalSettings{}, quick.string(), {workspace, "dev", false},
                                     false, {}));
    EXPECT_EQ(settled(list_runs(workspace)->front().run.id,
                      [](const std::string& s) { return s != "running"; }),
              "ended");
  }
}

TEST_F(RunInTerminal, NoTerminalFoundWritesNothing) {
  // The fixture installs no emulator, and the test makes no launch file for this name; the missing
  // terminal is what gets reported, before a script is written.
  const auto ran =
      run_in_terminal_with(TerminalSettings{}, launcher.string(), {"/w", "n", false}, false);
  ASSERT_FALSE(ran.has_value());
  EXPECT_THAT(ran.error(), ::testing::StartsWith("No terminal emulator found"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(CleanInvocation, PicksTheProgramByTheExactSuffixAndPassesTheWorkspace) {
  const std::optional<std::string> none;
  // A relative workspace is made absolute against this folder, and the result serves both as
  // argument and as working folder.
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    const char* what;
    std::string script;
    bool global;
    std::optional<std::string> workspace;
    // Program, arguments and working folder. PowerShell is picked only by a lower-case `.ps1`
    // ending, even when that is the whole name. The folder is set just when a workspace is
    // cleaned, so it stays unset for a global clean and for an empty workspace.
    CleanInvocation expected;
  } cases[] = {
      {"bash", "/l/pondrel.sh", false, none, {"bash", {"/l/pondrel.sh", "--clean"}, std::nullopt}},
      {"global",
       "/l/pondrel.sh",
       true,
       none,
       {"bash", {"/l/pondrel.sh", "--clean-global"}, std::nullopt}},
      {"powershell",
       "/l/pondrel.ps1",
       false,
       none,
       {"powershell",
        {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", "/l/pondrel.ps1", "--clean"},
        std::nullopt}},
      {"capital PS1 is bash",
       "/l/pondrel.PS1",
       false,
       none,
       {"bash", {"/l/pondrel.PS1", "--clean"}, std::nullopt}},
      {"bare .ps1",
       ".ps1",
       true,
       none,
       {"powershell",
        {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", ".ps1", "--clean-global"},
        std::nullopt}},
      {"workspace",
       "/l/pondrel.sh",
       false,
       "/my ws",
       {"bash", {"/l/pondrel.sh", "--path", "/my ws", "--clean"}, "/my ws"}},
      {"workspace ignored for global",
       "/l/pondrel.sh",
       true,
       "/my ws",
       {"bash", {"/l/pondrel.sh", "--clean-global"}, std::nullopt}},
      {"empty workspace",
       "/l/pondrel.sh",
       false,
       "",
       {"bash", {"/l/pondrel.sh", "--clean"}, std::nullopt}},
      // The launcher runs inside the workspace: a relative one would name another folder there.
      {"relative workspace",
       "/l/pondrel.sh",
       false,
       "my ws",
       {"bash", {"/l/pondrel.sh", "--path", cwd + "/my ws", "--clean"}, cwd + "/my ws"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clean_invocation(c.script, c.global, c.workspace), c.expected);
  }
}

// Before a clean the user sees what will run and where: the same invocation run_clean starts,
// its program by the absolute path that starts.
TEST(DescribeClean, ShowsTheCommandLineByAbsolutePathAndTheFolder) {
  StubBin bin{"bash"};
  // The empty and the relative entry are passed over: the preview shows the program from the
  // absolute folder.
  EnvGuard path("PATH", ":relative:" + bin.path().string());
  const std::string bash = (bin / "bash").string();
  const std::optional<std::string> none;
  const struct {
    bool global;
    std::optional<std::string> workspace;
    CleanPreview expected;
  } cases[] = {
      {false, "/my ws", {bash + " /l/pondrel.sh --path '/my ws' --clean", "/my ws"}},
      {true, "/my ws", {bash + " /l/pondrel.sh --clean-global", ""}},
      {false, none, {bash + " /l/pondrel.sh --clean", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.global);
    const auto preview = describe_clean("/l/pondrel.sh", c.global, c.workspace);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview->command, c.expected.command);
    EXPECT_EQ(preview->folder, c.expected.folder);
  }
}

// Every clean goes into the run history: here, below a scratch folder.
class RunClean : public ::testing::Test {
 protected:
  TempDir state;
  EnvGuard state_env{"XDG_STATE_HOME", state.path().string()};
};

TEST_F(RunClean, AnswersTheOutputOrCleanFailed) {
  TempDir dir;
  const auto launcher = dir / "pondrel.sh";
  const struct {
    const char* body;
    // Output of both streams comes back together. An end other than status 0 is an error with the
    // output behind it, a death by signal included. Broken UTF-8 is replaced: \377 is the byte FF,
    // and \303 begins a character that never ends. At the cap, 1,048,576 bytes of x follow the
    // message.
    std::expected<std::string, std::string> answer;
  } cases[] = {
      {"exit 0", ""},
      {"printf out; printf 'err\\n' >&2", "outerr\n"},
      {"echo 'Cleaning...'; echo 'volume busy' >&2; exit 1",
       std::unexpected("Clean failed: Cleaning...\nvolume busy\n")},
      {"printf 'no space\\n' >&2; exit 1", std::unexpected("Clean failed: no space\n")},
      {"printf partial; kill -TERM $$", std::unexpected("Clean failed: partial")},
      {"printf 'a\\377b'; printf '\\303' >&2",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"printf '%s|' \"$@\"", "--clean|"},
      // A flood is stopped at the cap, and the answer says it was cut.
      {"yes x | tr -d '\\n'",
       std::unexpected("Clean stopped: it wrote more than 1 MiB, of which the first part "
                       "follows.\n" +
                       std::string(std::size_t{1024} * 1024, 'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    test::write_file(launcher, std::string(c.body) + "\n");
    EXPECT_EQ(run_clean(launcher.string(), false, std::nullopt), c.answer);
  }
}

TEST_F(RunClean, RunsAWorkspaceCleanInTheWorkspace) {
  TempDir dir;
  TempDir workspace;
  // Shows the working folder first and the arguments after it, so one answer checks both.
  test::write_file(dir / "pondrel.sh", "printf '%s|' \"$PWD\" \"$@\"\n");
  const auto answer = run_clean((dir / "pondrel.sh").string(), false, workspace.path().string());
  EXPECT_EQ(answer,
            workspace.path().string() + "|--path|" + workspace.path().string() + "|--clean|");
  // A global clean drops the workspace it is given and stays in this process's own folder.
  EXPECT_EQ(run_clean((dir / "pondrel.sh").string(), true, workspace.path().string()),
            platform::current_dir().value_or("").string() + "|--clean-global|");
}

TEST_F(RunClean, GoesIntoTheRunHistoryWithItsExitStatus) {
  TempDir dir;
  TempDir workspace;
  const std::string ws = workspace.path().string();
  const auto launcher = dir / "pondrel.sh";
  // The failing clean goes first; the history lists the newest first, so it turns up at index 1.
  for (const int exit : {3, 0}) {
    test::write_file(launcher, "exit " + std::to_string(exit) + "\n");
    (void)run_clean(launcher.string(), false, ws);
  }
  const auto runs = list_runs(ws);
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_EQ(runs->size(), 2U);
  EXPECT_EQ(runs->at(0).state, "ended");
  EXPECT_EQ(runs->at(1).state, "failed");
  EXPECT_EQ(runs->at(1).exit_status, 3U);
  EXPECT_EQ(runs->at(1).run.kind, "clean");
  // The history keeps the program by its name, `bash`, and not by the path that ran.
  EXPECT_EQ(runs->at(1).run.command,
            launcher_command_text("bash", {launcher.string(), "--path", ws, "--clean"}));
}

TEST_F(RunClean, PowerShellScriptsGoToPowerShell) {
  StubBin bin;
  // Prints what it is given, so no real PowerShell is needed to see the arguments.
  bin.add("powershell", "printf '%s|' \"$@\"");
  {
    // Limited to this block, so the second half gets a PATH of its own without the stub.
    EnvGuard path("PATH", bin.path().string());
    EXPECT_EQ(run_clean("/l/pondrel.ps1", true, std::nullopt),
              "-NoProfile|-ExecutionPolicy|Bypass|-File|/l/pondrel.ps1|--clean-global|");
  }
  TempDir empty;
  EnvGuard path("PATH", empty.path().string());
  EXPECT_EQ(run_clean("/l/pondrel.ps1", false, std::nullopt),
            std::unexpected(
                std::string("Program \"powershell\" not found in any absolute folder of PATH")));
}

// The clean runs inside the workspace, which the repository fills: a `bash` of its own must
// never be the one that runs, whatever PATH names the current folder by.
TEST_F(RunClean, RunsTheSystemsBashNeverTheWorkspaces) {
  TempDir dir;
  TempDir workspace;
  test::write_file(dir / "pondrel.sh", "printf 'launcher ran'\n");
  // Looked up before PATH is replaced; the link below then makes it the only bash in an absolute
  // folder.
  const auto system_bash = platform::find_program("bash");
  ASSERT_TRUE(system_bash);
  StubBin bin;
  std::filesystem::create_symlink(*system_bash, bin / "bash");
  // One for the workspace itself, which an empty entry and "." mean, and one in `bin` below it for
  // the relative entry.
  for (const auto& stub : {workspace / "bash", workspace / "bin" / "bash"}) {
    std::filesystem::create_directories(stub.parent_path());
    test::write_program(stub, "#!/bin/sh\nprintf 'workspace bash ran'\n");
  }
  for (const std::string& entries : {std::string(":"), std::string("bin:"), std::string(".:")}) {
    SCOPED_TRACE(entries);
    EnvGuard path("PATH", entries + bin.path().string());
    EXPECT_EQ(run_clean((dir / "pondrel.sh").string(), false, workspace.path().string()),
              "launcher ran");
  }
}

}  // namespace
}  // namespace pondrel
