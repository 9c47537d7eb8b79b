/*
 * Checks what the app reports about a run's work in a git repository: its commits, its changed
 * files, or the reason why there is no list. A standing is a record of the repository at one
 * moment, and a change list comes from comparing two of them. Some tests take both standings
 * directly around the agent's commands; others let the real terminal script write them to files,
 * which run_changes then finds by the run's id. The fixture can also fill the repository's
 * settings with programs that leave a marker file, to show that looking at the repository starts
 * none of them.
 */
#include "run/run_changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "run/run_history.h"
#include "run/terminal_runner.h"
#include "support/stub_programs.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using namespace std::string_literals;

// Every way a repository's settings name a program; each program leaves a marker when it runs,
// unless the test's own git (OWN_GIT set) runs it to make the fixture.
constexpr const char* kHostilePrograms[] = {
    "fsmonitor", "hook",  "external-diff", "clean", "smudge",  "process",
    "textconv",  "pager", "ssh",           "gpg",   "askpass", "equals-clean",
};

// Gives each test a new repository with one commit of five files, next to a home folder, a state
// folder and a folder outside the workspace, all below one temporary folder.
class RunChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root);
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "outside");
    git("init -q");
    // The identity is set in the repository itself, because the new home folder holds no git
    // settings and a commit needs a name and an address.
    git("config user.email agent@example.org");
    git("config user.name Agent");
    test::write_file(root / "kept.txt", "kept\n");
    test::write_file(root / "edited.txt", "one\n");
    test::write_file(root / "gone.txt", "gone\n");
    test::write_file(root / "readme.md", "readme\n");
    // gone.txt is deleted in the same commit that moves this file, so the texts must differ for
    // git to pair renamed.txt with the right one.
    test::write_file(root / "moved.txt", "a text long enough to be found again when moved\n");
    git("add -A");
    git("commit -qm first");
  }

  // `git <args>` in the workspace, as the user (or the agent) would run it.
  void git(const std::string& args) const {
    // The folder is quoted but args is shell text, so callers quote what needs it. A failed ASSERT
    // leaves this helper only, and the calling test goes on.
    const auto run =
        test::run_program("cd " + test::shell_quote(ws) + " && OWN_GIT=1 git " + args + " 2>&1");
    ASSERT_EQ(run.status, 0) << args << ": " << run.out;
  }

  // Shell commands in the workspace, as the agent runs them.
  void agent(const std::string& commands) const {
    // OWN_GIT is exported here, and not set for one command as in git(), because commands is a
    // chain that may hold several git calls.
    const auto run = test::run_program("cd " + test::shell_quote(ws) + " && export OWN_GIT=1 && " +
                                       commands + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
  }

  // program() and expect_nothing_ran() both take the path from here, so a program and its check
  // cannot drift apart: "pager" gives ran-pager.
  fs::path marker(const std::string& name) const { return dir / ("ran-" + name); }

  // The script touches its marker only when OWN_GIT is empty or unset, then runs the commands in
  // then. The default cat hands a filter's input through unchanged, so the fixture's own commits
  // keep their bytes.
  std::string program(const std::string& name, const std::string& then = "cat") const {
    const fs::path path = dir / "programs" / name;
    fs::create_directories(path.parent_path());
    test::write_program(path, "#!/bin/sh\n[ -n \"$OWN_GIT\" ] || touch " +
                                  test::shell_quote(marker(name).string()) + "\n" + then + "\n");
    return path.string();
  }

  // The repository's settings try to run a program every way they can.
  void make_hostile() const {
    // The hooks share the one marker "hook", since a single setting, core.hooksPath, brings them
    // all in.
    const fs::path hooks = dir / "hooks";
    fs::create_directories(hooks);
    for (const char* hook :
         {"post-index-change", "pre-commit", "post-checkout", "reference-transaction"}) {
      test::write_program(hooks / hook, "#!/bin/sh\n[ -n \"$OWN_GIT\" ] || touch " +
                                            test::shell_quote(marker("hook").string()) + "\n");
    }
    // Several settings need a partner to have an effect. A promisor remote lets git fetch missing
    // objects, which would start core.sshCommand, and log.showSignature makes git log call
    // gpg.program. The filter named a=b has an equals sign in its key, and git -c splits at the
    // first one, so that filter cannot be overridden on the command line like the others.
    const std::pair<std::string, std::string> settings[] = {
        {"core.fsmonitor", program("fsmonitor", "")},
        {"core.hooksPath", hooks.string()},
        {"diff.external", program("external-diff")},
        {"filter.x.clean", program("clean")},
        {"filter.x.smudge", program("smudge")},
        {"filter.x.required", "true"},
        {"filter.p.process", program("process", "exit 1")},
        {"filter.a=b.clean", program("equals-clean")},
        {"diff.y.textconv", program("textconv")},
        {"diff.y.command", program("external-diff")},
        {"core.pager", program("pager")},
        {"pager.status", program("pager")},
        {"pager.log", program("pager")},
        {"core.sshCommand", program("ssh")},
        {"core.askPass", program("askpass")},
        {"remote.origin.url", "ssh://example.org/repo"},
        {"remote.origin.promisor", "true"},
        {"log.showSignature", "true"},
        {"gpg.program", program("gpg")},
        {"status.submoduleSummary", "true"},
    };
    for (const auto& [key, value] : settings) {
      git("config " + test::shell_quote(key) + " " + test::shell_quote(value));
    }
    // Attributes tie the filters and diff drivers to file names; without them those settings would
    // stay idle. Kept under .git/info, they add no file to the work tree that would show up as a
    // change.
    test::write_file(root / ".git/info/attributes",
                     "*.txt filter=x diff=y\n*.md filter=a=b\n*.p filter=p\n");
  }

  // Markers stay until the temporary folder goes, so one call at the end covers everything the
  // test did before it.
  void expect_nothing_ran() const {
    for (const char* name : kHostilePrograms) {
      EXPECT_FALSE(fs::exists(marker(name))) << name << " ran";
    }
  }

  // Members are set up in the order they are declared: the guards and root take their paths from
  // dir, and ws from root, so dir has to come first.
  test::TempDir dir;
  test::EnvGuard home{"HOME", (dir / "home").string()};
  test::EnvGuard state{"XDG_STATE_HOME", (dir / "state").string()};
  test::EnvGuard config{"XDG_CONFIG_HOME", std::nullopt};
  test::EnvGuard runtime{"XDG_RUNTIME_DIR", std::nullopt};
  fs::path root = dir.path() / "ws";
  std::string ws = root.string();
};

// What an agent does: commits, edits, deletes, renames, and leaves files with awkward names.
// The clean filters would run on `kept.txt` and `readme.md`, whose times change while their bytes
// do not.
constexpr const char* kAgentWork =
    "echo two >> edited.txt && git commit -qam 'edit one' && "
    "git rm -q gone.txt && git mv moved.txt renamed.txt && git commit -qm 'second: move' && "
    "echo new > added.txt && echo wip >> edited.txt && "
    "printf x > \"$(printf 'line\\nbreak.txt')\" && printf x > \"$(printf 'bad\\377.txt')\" && "
    "echo doc > notes.md && touch -d '2001-02-03' kept.txt readme.md";

// Turns each change into a pair of path and kind that can be compared at once. A rename carries
// its old name in the kind, as in "renamed from moved.txt".
std::vector<std::pair<std::string, std::string>> kinds_of(const RunChanges& changes) {
  std::vector<std::pair<std::string, std::string>> kinds;
  kinds.reserve(changes.files.size());
  for (const RunFileChange& file : changes.files) {
    kinds.emplace_back(file.path, file.kind + (file.from.empty() ? "" : " from " + file.from));
  }
  return kinds;
}

// The net result of kAgentWork: edited.txt appears once although it was changed both in a commit
// and after it, and kept.txt and readme.md are absent because only their times changed. A later
// test rewrites the second entry by its index, so bad\377.txt must stay in that place.
const std::vector<std::pair<std::string, std::string>> kAgentChanges = {
    {"added.txt", "added"},
    {"bad\377.txt", "added"},
    {"edited.txt", "modified"},
    {"gone.txt", "deleted"},
    {"line\nbreak.txt", "added"},
    {"notes.md", "added"},
    {"renamed.txt", "renamed from moved.txt"},
};

// The app's own look before and after, with the repository trying to run a program every way.
TEST_F(RunChangesTest, ListsCommitsAndFilesAndRunsNoProgramOfTheRepository) {
  // The settings go in before the first standing, so both looks and the comparison between them
  // happen under them.
  make_hostile();
  const auto start = current_standing(ws);
  ASSERT_TRUE(start) << start.error();
  agent(kAgentWork);
  const auto end = current_standing(ws);
  ASSERT_TRUE(end) << end.error();
  const auto changes = changes_between(ws, *start, *end);
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(changes->reason, "");
  ASSERT_EQ(changes->commits.size(), 2u);
  // The newest commit comes first, the reverse of the order in which the agent made them.
  EXPECT_EQ(changes->commits[0].subject, "second: move");
  EXPECT_EQ(changes->commits[1].subject, "edit one");
  EXPECT_EQ(changes->more_commits, 0u);
  EXPECT_THAT(kinds_of(*changes), UnorderedElementsAreArray(kAgentChanges));
  expect_nothing_ran();
}

// A workspace below the work tree's top sees its own files, named from itself.
TEST_F(RunChangesTest, PathsAreRelativeToTheWorkspace) {
  fs::create_directories(root / "sub");
  test::write_file(root / "sub" / "tracked.txt", "x\n");
  git("add -A");
  git("commit -qm sub");
  const auto start = current_standing((root / "sub").string());
  ASSERT_TRUE(start) << start.error();
  // The prefix is the workspace's place below the top of the work tree, with its slash. Without it
  // sub/inner.txt is named inner.txt, and outer.txt, which lies outside sub, must not appear in
  // the list.
  EXPECT_EQ(start->prefix, "sub/");
  test::write_file(root / "sub" / "inner.txt", "x\n");
  test::write_file(root / "outer.txt", "x\n");
  const auto end = current_standing((root / "sub").string());
  ASSERT_TRUE(end);
  const auto changes = changes_between((root / "sub").string(), *start, *end);
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_THAT(kinds_of(*changes),
              ElementsAre(std::pair<std::string, std::string>("inner.txt", "added")));
}

TEST_F(RunChangesTest, AFolderOutsideGitSaysSo) {
  const auto plain = dir / "plain";
  fs::create_directories(plain);
  const auto standing = current_standing(plain.string());
  // Being outside git is an answer and not an error: the standing succeeds with work_tree false,
  // and the reason is given only when changes are asked for.
  ASSERT_TRUE(standing) << standing.error();
  EXPECT_FALSE(standing->work_tree);
  const auto changes = changes_between(plain.string(), *standing, *standing);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->reason, "Not a git work tree");
}

// What the script wrote is read back, and what it says of git is told.
TEST(RunChangesStanding, ParsesTheScriptsRecord) {
  // An object id in git's SHA-1 format has 40 hexadecimal digits.
  const std::string hash(40, 'a');
  // The s suffix keeps a text's full length; without it the text would end at its first zero byte.
  // The prefix line gives an exit code and a byte count: 4 covers "sub/", while 9 reaches past the
  // end and counts as damaged. Codes 127 and 124 are those of a missing command and of a timeout.
  // Code 141 is 128 + 13, a status cut off by SIGPIPE, so the unfinished entry " M b" is not
  // counted and one remains.
  const struct Case {
    std::string text;
    std::string error;  // empty: parsed
    bool work_tree;
    bool cut;
    std::size_t entries;
  } cases[] = {
      {"pondrel-standing 1\nprefix 0 4\nsub/\nhead 0 " + hash +
           "\nstatus\n M a\0?? b\n\0\nexit 0\n"s,
       "", true, false, 2},
      // A name that looks like the end of the record.
      {"pondrel-standing 1\nprefix 0 0\n\nhead 1 \nstatus\n?? a\0 M \nexit 0\n\0\nexit 0\n"s, "",
       true, false, 2},
      {"pondrel-standing 1\nprefix 128 0\n\nhead 128 \nstatus\n\nexit 128\n", "", false, false, 0},
      {"pondrel-standing 1\nprefix 0 0\n\nhead 0 " + hash + "\nstatus\n?? a\0 M b\nexit 141\n"s, "",
       true, true, 1},
      {"pondrel-standing 1\nprefix 127 0\n\nhead 127 \nstatus\n\nexit 127\n",
       "git is not installed", false, false, 0},
      {"pondrel-standing 1\nprefix 124 0\n\nhead 124 \nstatus\n\nexit 124\n",
       "git did not answer within 10 seconds", false, false, 0},
      {"pondrel-standing 1\nprefix 0 9\nsub/\n", "damaged", false, false, 0},
      {"something else", "damaged", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto standing = parse_standing(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(standing);
      EXPECT_THAT(standing.error(), HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(standing) << standing.error();
    EXPECT_EQ(standing->work_tree, c.work_tree);
    EXPECT_EQ(standing->cut, c.cut);
    EXPECT_EQ(standing->status.size(), c.entries);
  }
}

// The real terminal script records the standings around a launcher that works in the
// repository; run_changes then answers from them, and open_run_change opens only what it lists.
TEST_F(RunChangesTest, TheScriptRecordsTheRunAndTheCommandsAnswerFromIt) {
  make_hostile();
  fs::create_directories(root / "sub");
  test::write_file(root / "sub" / "file.txt", "in\n");
  git("add -A");
  git("commit -qm 'with sub'");
  test::write_file(dir / "outside" / "file.txt", "secret\n");
  const auto history = prepare_run_history();
  ASSERT_TRUE(history) << history.error();
  RunRecord record = new_run_record("run", ws, "launcher");
  record.launch = "dev";
  // run_changes answers only for runs that are in the history, so the start is recorded before
  // anything is asked about the run.
  ASSERT_TRUE(record_run_start(record));
  const auto folder = prepare_run_changes();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, dir / "state" / "pondrel" / "run-changes");
  // The agent's own commits and edits; `sub` becomes a link out of the workspace, and a new file
  // is a link to a file outside.
  const fs::path launcher = dir / "launcher";
  test::write_program(
      launcher, std::string("#!/bin/sh\ncd ") + test::shell_quote(ws) + " && export OWN_GIT=1 && " +
                    kAgentWork + " && rm -r sub && ln -s " +
                    test::shell_quote((dir / "outside").string()) + " sub && ln -s " +
                    test::shell_quote((dir / "outside" / "file.txt").string()) + " link.txt\n");
  const fs::path script = dir / "pondrel-dev.command";
  // The shell text that records the standings travels in this target, and terminal_script_text
  // places it around the launcher.
  const RunEndTarget ended{record.id, *history, "", "",
                           run_changes_shell(record.id, root, *folder)};
  ASSERT_TRUE(write_terminal_script(
      script, terminal_script_text(script, launcher.string(), {}, {}, ended)));
  platform::RunOptions options;
  options.working_dir = dir.path();
  // Bounds the whole script, so a git or launcher that hangs fails the test instead of blocking
  // it.
  options.time_limit = std::chrono::seconds(60);
  const auto ran = platform::run_process("/bin/bash", {script.string()}, options);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_EQ(ran->exit_code, 0) << ran->out << ran->err;
  for (const char* suffix : {".start", ".end"}) {
    EXPECT_TRUE(fs::is_regular_file(*folder / (record.id + suffix))) << suffix;
    // The mode must be exactly 0600, because the records hold the names of the user's files.
    EXPECT_EQ(fs::status(*folder / (record.id + suffix)).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  const auto changes = run_changes(record.id);
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(changes->reason, "");
  EXPECT_EQ(changes->note, "");
  ASSERT_EQ(changes->commits.size(), 2u);
  // A copy, since this run differs from the shared list in one name and in the links the launcher
  // made.
  auto expected = kAgentChanges;
  // Non-UTF-8 bytes reach the page as text.
  expected[1].first = "bad\uFFFD.txt";
  // To git the link that replaced the folder is a new file named sub, and the tracked file below
  // the old folder is gone.
  expected.emplace_back("sub", "added");
  expected.emplace_back("sub/file.txt", "deleted");
  expected.emplace_back("link.txt", "added");
  EXPECT_THAT(kinds_of(*changes), UnorderedElementsAreArray(expected));
  expect_nothing_ran();

  // sub/file.txt, link.txt and gone.txt are in the list of changes and are refused for what is on
  // disk now. sub/../kept.txt would end up inside the workspace by its spelling, yet it is refused
  // for its .. part, because sub is now a link that leads elsewhere.
  const struct Refusal {
    const char* path;
    const char* error;
  } refusals[] = {
      {"kept.txt", "is not among the files this run changed"},
      {"../outside/file.txt", "is not a path inside the workspace"},
      {"sub/../kept.txt", "is not a path inside the workspace"},
      {"/etc/passwd", "is not a path inside the workspace"},
      {"sub/file.txt", "is reached through a symbolic link"},
      {"link.txt", "is a symbolic link"},
      {"gone.txt", "no longer exists"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.path);
    const auto opened = open_run_change(record.id, r.path);
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error(), HasSubstr(r.error));
  }
  expect_nothing_ran();

  // Once the run has left the history, the next run's preparation removes its records.
  test::write_file(*history, "");
  ASSERT_TRUE(prepare_run_changes());
  EXPECT_FALSE(fs::exists(*folder / (record.id + ".start")));
  EXPECT_FALSE(fs::exists(*folder / (record.id + ".end")));
}

// Without a record of the start, or outside git, the answer says why.
TEST_F(RunChangesTest, ReasonsInsteadOfLists) {
  const auto history = prepare_run_history();
  ASSERT_TRUE(history);
  const auto plain = dir / "plain";
  fs::create_directories(plain);
  // With script false no terminal script runs, so the history knows the run but no standing was
  // ever written for it.
  const struct Case {
    const char* name;
    std::string workspace;
    bool script;
    const char* reason;
  } cases[] = {
      {"an older run", ws, false, "No record of the run's start"},
      {"outside git", plain.string(), true, "Not a git work tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRecord record = new_run_record("run", c.workspace, "launcher");
    ASSERT_TRUE(record_run_start(record));
    if (c.script) {
      const auto folder = prepare_run_changes();
      ASSERT_TRUE(folder);
      const fs::path script = dir / "pondrel-dev.command";
      const RunEndTarget ended{record.id, *history, "", "",
                               run_changes_shell(record.id, c.workspace, *folder)};
      // The launcher is the command true, which does nothing: only the standings around it matter
      // here.
      ASSERT_TRUE(
          write_terminal_script(script, terminal_script_text(script, "true", {}, {}, ended)));
      const auto ran = platform::run_process("/bin/bash", {script.string()}, {});
      ASSERT_TRUE(ran && ran->exit_code == 0);
    } else {
      ASSERT_TRUE(record_run_end(record.id, 0, "exited"));
    }
    const auto changes = run_changes(record.id);
    ASSERT_TRUE(changes) << changes.error();
    EXPECT_EQ(changes->reason, c.reason);
    EXPECT_TRUE(changes->files.empty());
  }
  // The first id has the right form but belongs to no run. The second is refused for its form,
  // which matters because an id becomes part of the record files' names.
  EXPECT_THAT(run_changes("0123456789abcdef").error(), HasSubstr("no longer in the history"));
  EXPECT_THAT(run_changes("../x").error(), HasSubstr("Not a run"));
}

}  // namespace
}  // namespace pondrel
