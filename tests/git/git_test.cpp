#include "git/git.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "launch/launch_git.h"
#include "launch/launch_store.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class GitTest : public ::testing::Test {
  // Public: the table of cases below sets the fixture up.
 public:
  void SetUp() override { fs::create_directories(dir / "home"); }

  // `git <args>` in the workspace, as the user would run it.
  void git(const std::string& args) const {
    const auto run = test::run_program("cd " + test::shell_quote(ws) + " && git " + args);
    ASSERT_EQ(run.status, 0) << args << ": " << run.err;
  }
  void make_repository() const {
    fs::create_directories(root);
    git("init -q");
  }
  fs::path local(const std::string& file) const { return root / ".pondrel/local" / file; }

  static LaunchConfig with_secret() {
    LaunchConfig config;
    config.env = {{"TOKEN", "s3cret", true}};
    return config;
  }

  test::TempDir dir;
  // No user or system settings of git's: only the repository's own.
  test::EnvGuard home{"HOME", (dir / "home").string()};
  test::EnvGuard xdg{"XDG_CONFIG_HOME", std::nullopt};
  fs::path root = dir.path() / "ws";
  std::string ws = root.string();
};

// A hidden value is written to a local launch only where git keeps it out of commits; the page's
// scope line says the same.
TEST_F(GitTest, HiddenValuesAreSavedOnlyWhereGitIgnoresThem) {
  const struct Case {
    const char* name;
    std::function<void(GitTest&)> setup;
    const char* refusal;  // null: saved
    bool ignored;
  } cases[] = {
      {"no repository", [](GitTest& t) { fs::create_directories(t.root); }, nullptr, true},
      {"the app's own ignore file", [](GitTest& t) { t.make_repository(); }, nullptr, true},
      {"a tracked local launch",
       [](GitTest& t) {
         t.make_repository();
         test::write_file(t.local("launches/dev.conf"), "memory 1g\n");
         test::write_file(t.local(".gitignore"), "*\n!.gitignore\n");
         t.git("add -f .pondrel/local/launches/dev.conf");
       },
       "is tracked by git, so its hidden values would be committed; not saved. Stop tracking it "
       "(the file stays) with `git rm --cached .pondrel/local/launches/dev.conf` in the workspace",
       false},
      {"an ignore file holding only a comment",
       [](GitTest& t) {
         t.make_repository();
         test::write_file(t.local(".gitignore"), "# nothing ignored\n");
       },
       "is not ignored by git, so its hidden values could be committed; not saved. Make "
       ".pondrel/local/.gitignore hold the two lines `*` and `!.gitignore`",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    c.setup(*this);
    const std::string before = fs::exists(local("launches/dev.conf"))
                                   ? test::read_file(local("launches/dev.conf"))
                                   : std::string();
    EXPECT_EQ(local_launch_ignored({ws, "dev", false}), c.ignored);
    // A shared launch is meant to be committed: nothing to warn about.
    EXPECT_EQ(local_launch_ignored({ws, "dev", true}), true);
    const auto saved = save_launch({ws, "dev", false}, with_secret());
    if (c.refusal == nullptr) {
      EXPECT_TRUE(saved) << saved.error();
      EXPECT_THAT(test::read_file(local("launches/dev.conf")), HasSubstr("s3cret"));
      continue;
    }
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), HasSubstr(c.refusal));
    EXPECT_EQ(fs::exists(local("launches/dev.conf")) ? test::read_file(local("launches/dev.conf"))
                                                     : std::string(),
              before);
    // Without a hidden value nothing is at stake, and moving one in is refused alike.
    EXPECT_TRUE(save_launch({ws, "plain", false}, LaunchConfig{}));
    ASSERT_TRUE(save_launch({ws, "dev", true}, with_secret()));
    if (!fs::exists(local("launches/dev.conf"))) {
      const auto moved = move_launch({ws, "dev", true}, false);
      ASSERT_FALSE(moved);
      EXPECT_THAT(moved.error(), HasSubstr(c.refusal));
      EXPECT_TRUE(fs::exists(root / ".pondrel/launches/dev.conf"));
    }
  }
}

TEST_F(GitTest, WithoutGitHiddenValuesAreSavedAsBefore) {
  make_repository();
  test::write_file(local(".gitignore"), "# nothing ignored\n");
  fs::create_directories(dir / "empty");
  const test::EnvGuard path("PATH", (dir / "empty").string());
  EXPECT_FALSE(git_program());
  EXPECT_EQ(local_launch_ignored({ws, "dev", false}), true);
  EXPECT_TRUE(save_launch({ws, "dev", false}, with_secret()));
}

// A repository's configuration names a program for everything git could run: each would leave a
// marker. Asking git about the repository, and saving into it, runs none of them.
TEST_F(GitTest, TheRepositoryCannotMakeGitRunAProgram) {
  make_repository();
  const fs::path markers = dir / "markers";
  fs::create_directories(markers);
  const fs::path program = dir / "program";
  test::write_file(program,
                   "#!/bin/sh\ntouch \"" + markers.string() + "/$(basename \"$0\")\"\ncat\n");
  fs::permissions(program, fs::perms(0755));
  fs::create_directories(dir / "hooks");
  for (const char* name :
       {"fsmonitor", "pager", "clean", "smudge", "external", "textconv", "ssh", "hooks/pre-commit",
        "hooks/post-index-change", "hooks/reference-transaction"}) {
    fs::copy_file(program, dir / name);
  }
  const std::string d = dir.path().string();
  git("config core.fsmonitor " + d + "/fsmonitor");
  git("config core.hooksPath " + d + "/hooks");
  git("config core.pager " + d + "/pager");
  git("config filter.evil.clean " + d + "/clean");
  git("config filter.evil.smudge " + d + "/smudge");
  git("config diff.external " + d + "/external");
  git("config diff.evil.textconv " + d + "/textconv");
  git("config core.sshCommand " + d + "/ssh");
  test::write_file(root / ".gitattributes", "* filter=evil diff=evil\n");
  test::write_file(root / "tracked.txt", "text\n");
  test::write_file(local(".gitignore"), "*\n!.gitignore\n");
  {
    // Adding them runs the clean filter: that marker is the user's, not ours.
    git("add .gitattributes tracked.txt");
    fs::remove_all(markers);
    fs::create_directories(markers);
  }
  test::write_file(root / "tracked.txt", "changed\n");

  EXPECT_TRUE(save_launch({ws, "dev", false}, with_secret()));
  EXPECT_EQ(local_launch_ignored({ws, "dev", false}), true);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ls-files", "-m", "-s"},
                                               {"check-ignore", "-v", "tracked.txt"},
                                               {"rev-parse", "--show-toplevel"}}) {
    const auto answer = run_git(ws, args);
    EXPECT_TRUE(answer) << args.front() << ": " << answer.error();
  }
  EXPECT_TRUE(fs::is_empty(markers)) << fs::directory_iterator(markers)->path();
  // The commands that read contents are not run on a workspace at all.
  const auto diff = run_git(ws, {"diff"});
  ASSERT_FALSE(diff);
  EXPECT_EQ(diff.error(), "git diff is not run on a workspace");
}

}  // namespace
}  // namespace pondrel
