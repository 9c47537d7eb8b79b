/*
 * Checks what the app shows first: which workspace and launch start_page opens, and what it writes
 * to the registry of remembered workspaces on the way. The tests write a registry, call start_page
 * or open_workspace, and compare both the answer and the registry read back from disk. A second
 * fixture covers single launch files: saving, viewing and opening them, including files that
 * cannot be read or written. Both keep HOME and the state folder inside a temporary directory.
 */
#include "app/start_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/launch_view.h"
#include "launch/launch_paths.h"
#include "launch/launch_store.h"
#include "support/temp_dir.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

// A home of its own with two workspaces: `ws` holds launches a (local) and dev (local and
// shared), `other` none; `gone` is remembered but does not exist.
class StartPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ws);
    fs::create_directories(other);
    // The name dev exists in both scopes, so a launch is only identified by its name and scope
    // together. Spelling out std::pair in the first element gives the list its type.
    for (const auto& [name, shared] : {std::pair{"a", false}, {"dev", false}, {"dev", true}}) {
      ASSERT_TRUE(save_launch({ws, name, shared}, LaunchConfig{}));
    }
  }

  // A failed ASSERT here returns from this helper only: the test is marked as failed, but its body
  // goes on.
  void remember(const WorkspacesFile& registry) { ASSERT_TRUE(save_workspaces(registry)); }

  // A registry that cannot be read comes back as an empty one, so a comparison fails with a
  // message instead of the test throwing.
  static WorkspacesFile registry() { return load_workspaces().value_or(WorkspacesFile{}); }

  test::TempDir dir;
  test::EnvGuard home{"HOME", dir.path().string()};
  test::EnvGuard state{"XDG_STATE_HOME", (dir / "state").string()};
  std::string ws = (dir / "ws").string();
  std::string other = (dir / "other").string();
  std::string gone = (dir / "gone").string();
};

// Puts the result into one text that a table row can state, such as "<ws>:dev (shared)". A
// workspace without a launch gets its own wording, so it cannot pass for the empty text that means
// no workspace at all.
std::string opened(const StartPage& page) {
  if (!page.workspace || !page.workspace->launch) {
    return page.workspace ? page.workspace->workspace + " (nothing open)" : "";
  }
  const LaunchRef& ref = page.workspace->launch->ref;
  return ref.workspace + ":" + ref.name + (ref.shared ? " (shared)" : " (local)");
}

TEST_F(StartPageTest, OpensTheNamedFolderElseTheLastUsedElseTheFirstRememberedThatExists) {
  struct Case {
    const char* situation;
    std::string named;  // on the command line
    // Written as the list of workspaces, each with folder, display name and last launch, followed
    // by the folder last used.
    WorkspacesFile remembered;
    std::string opens;  // workspace:launch (scope); "" for none
  };
  // Where the remembered launch cannot be used, a (local) is expected, the first one listed. A
  // remembered name counts only with its scope: a (shared) does not exist, so that row falls back
  // to the first launch, which happens to be a (local).
  const Case cases[] = {
      {"named over the last used",
       ws,
       {{{other, "Other", {}}, {ws, "Proj", {"dev", true}}}, other},
       ws + ":dev (shared)"},
      {"last used, on the launch it was left on",
       "",
       {{{ws, "", {"dev", false}}}, ws},
       ws + ":dev (local)"},
      {"last used, not in the list", "", {{}, ws}, ws + ":a (local)"},
      {"the next remembered one that exists",
       "",
       {{{gone, "", {}}, {ws, "", {}}}, gone},
       ws + ":a (local)"},
      {"none, when none exists", "", {{{gone, "", {}}}, gone}, ""},
      {"none, when nothing is remembered or named", "", {}, ""},
      {"the remembered launch is gone: the first",
       "",
       {{{ws, "", {"gone", false}}}, ws},
       ws + ":a (local)"},
      {"the remembered launch is in the other scope: the first",
       "",
       {{{ws, "", {"a", true}}}, ws},
       ws + ":a (local)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // Replaces the whole registry, because start_page of the row before may have changed it.
    remember(c.remembered);
    const auto page = start_page(AppState(c.named));
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(opened(*page), c.opens);
    // The page must carry the registry as it stands after the start, including what the start
    // itself wrote.
    EXPECT_EQ(page->registry, registry());
    // A folder that is gone is not made anew by opening it.
    EXPECT_FALSE(fs::exists(gone));
  }
}

TEST_F(StartPageTest, TheNamedFolderGoesFirstUnderNoDisplayNameAndOneWriteRemembersItsLaunch) {
  remember({{{other, "Other", {}}, {ws, "Proj", {"dev", false}}}, other});
  const auto page = start_page(AppState(ws));
  ASSERT_TRUE(page.has_value()) << page.error();
  // Compared with what was remembered, `ws` moves from second to first, loses the name "Proj",
  // keeps dev (local) and becomes the last used. The entry of `other` only moves down.
  const WorkspacesFile expected{{{ws, "", {"dev", false}}, {other, "Other", {}}}, ws};
  EXPECT_EQ(page->registry, expected);
  EXPECT_EQ(registry(), expected);
  EXPECT_EQ(page->registry_problem, "");
  // The launch the page first gets is the file as it is on disk now.
  const LaunchView& view = page->workspace->launch.value();
  EXPECT_EQ(view.fingerprint,
            launch_fingerprint(test::read_file(launch_file_path(ws, "dev", false))));
  EXPECT_EQ(view.path, launch_file_path(ws, "dev", false).string());
  // The three from SetUp: a in one scope and dev in two, which count separately.
  EXPECT_EQ(page->workspace->launches.size(), 3U);
}

TEST_F(StartPageTest, AWorkspaceWithoutLaunchesGetsALocalDefault) {
  // `other` exists but SetUp saves no launch in it, so there is nothing to list until the start
  // makes one.
  remember({{{other, "", {}}}, other});
  const auto page = start_page(AppState());
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(opened(*page), other + ":default (local)");
  EXPECT_EQ(page->workspace->launches, (std::vector<LaunchListEntry>{{"default", false}}));
  EXPECT_EQ(load_launch({other, "default", false}), LaunchConfig{});
  // The new launch is also remembered, so the next start finds it as the one left open.
  EXPECT_EQ(registry().workspaces.front().last_launch, (LastLaunch{"default", false}));
}

TEST_F(StartPageTest, TellsWhyTheNamedFolderWasNotTakenAndFailsOnAnUnreadableRegistry) {
  remember({{{ws, "", {}}}, ws});
  // The first argument is empty because no folder was accepted, and the second carries the reason.
  // That reason is passed on beside the workspace and does not stop the last used one from
  // opening.
  const auto page = start_page(AppState("", "/nope: no such folder"));
  ASSERT_TRUE(page.has_value()) << page.error();
  EXPECT_EQ(page->problem, "/nope: no such folder");
  EXPECT_EQ(opened(*page), ws + ":a (local)");

  // Opening the stream empties the registry file before writing text that is not JSON. As a start
  // writes the registry, taking an unreadable one for empty would put a new list over it.
  std::ofstream(workspaces_file_path()) << "{ not json";
  // Nothing is opened, not even a folder named on the command line.
  EXPECT_FALSE(start_page(AppState(ws)).has_value());
}

TEST_F(StartPageTest, OpenWorkspaceKeepsThePreferredLaunchWhileListedAndRemembersWhatItOpened) {
  remember({{{ws, "", {"dev", true}}}, ws});
  struct Case {
    const char* situation;
    std::optional<LaunchRef> prefer;
    LaunchRef opens;
  };
  // The rows share one registry and must run in this order. The first leaves dev (shared)
  // remembered, the second changes that to a (local), and the third falls back on it. With the
  // last two swapped, the missing launch would lead to dev (shared).
  const Case cases[] = {
      {"none preferred: where it was left", std::nullopt, {ws, "dev", true}},
      {"preferred and listed", LaunchRef{ws, "a", false}, {ws, "a", false}},
      // Remembered by the case before.
      {"preferred but gone: where it was left", LaunchRef{ws, "gone", false}, {ws, "a", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    const auto view = open_workspace(ws, c.prefer);
    ASSERT_TRUE(view.has_value()) << view.error();
    ASSERT_TRUE(view->launch.has_value()) << view->problem;
    EXPECT_EQ(view->launch->ref, c.opens);
    // Opening has to record what was really opened, which in the last row is not what was
    // preferred.
    EXPECT_EQ(registry().workspaces.front().last_launch,
              (LastLaunch{c.opens.name, c.opens.shared}));
  }
  // A workspace whose launches cannot be listed says why and opens nothing.
  fs::remove_all(fs::path(ws) / ".pondrel");
  fs::create_directories(fs::path(ws) / ".pondrel");
  // The old folder had to go first, since a link cannot be made over an existing path. The link
  // leads to a folder that exists, so a missing target is not the reason for the refusal.
  fs::create_symlink(other, fs::path(ws) / ".pondrel" / "local");
  const auto refused = open_workspace(ws, std::nullopt);
  // The call itself succeeds: the reason travels in the problem text of the answer, not as an
  // error.
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->opened.has_value());
  EXPECT_NE(refused->problem, "");
}

// Gives each test an empty workspace folder of its own. `dev` names a local launch that has no
// file until a test writes one.
class LaunchViewTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(ws); }

  // Reads the file anew at each call, so the result follows whatever the test or the code under
  // test last wrote.
  std::string file_fingerprint(const LaunchRef& ref) const {
    return launch_fingerprint(
        test::read_file(launch_file_path(ref.workspace, ref.name, ref.shared)));
  }

  test::TempDir dir;
  test::EnvGuard home{"HOME", dir.path().string()};
  test::EnvGuard state{"XDG_STATE_HOME", (dir / "state").string()};
  std::string ws = (dir / "ws").string();
  LaunchRef dev{ws, "dev", false};
};

TEST_F(LaunchViewTest, ASaveAnswersTheFileAsWrittenSoNothingNeedsReadingAfterIt) {
  LaunchConfig config;
  config.memory = "8g";
  config.ports = {{"8080", "80"}};
  // The pass without a fingerprint comes first because it creates the file whose fingerprint the
  // second pass reads.
  for (const bool with_fingerprint : {false, true}) {
    SCOPED_TRACE(with_fingerprint ? "checked against what was seen" : "unchecked");
    const auto seen =
        with_fingerprint ? std::optional<std::string>(file_fingerprint(dev)) : std::nullopt;
    const auto saved = save_launch_view(dev, config, seen);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->ref, dev);
    EXPECT_EQ(saved->config, config);
    EXPECT_EQ(saved->fingerprint, file_fingerprint(dev));
    EXPECT_EQ(saved->path, launch_file_path(ws, "dev", false).string());
    // What this app writes stays approved; its findings are those of the file written.
    EXPECT_EQ(saved->review, "approved");
    EXPECT_EQ(saved->findings, check_launch({ws, "dev", false}, config).value());
    // Viewing reads the file again and must give the same fingerprint and findings as the save
    // did, so the answer of a save can stand in for a new view.
    const auto opened = view_launch(dev);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->fingerprint, saved->fingerprint);
    EXPECT_EQ(opened->findings, saved->findings);
  }
}

TEST_F(LaunchViewTest, AFileChangedSinceItWasSeenIsRefusedAndLeftAsItIs) {
  // An empty fingerprint matches a launch that has no file yet, so this save goes through and
  // hands out the first real one.
  const auto first = save_launch_view(dev, LaunchConfig{}, std::string());
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto file = launch_file_path(ws, "dev", false);
  std::ofstream(file, std::ios::app) << "# edited by hand\n";
  const std::string by_hand = test::read_file(file);
  LaunchConfig mine;
  mine.cpus = "4";
  const auto refused = save_launch_view(dev, mine, first->fingerprint);
  // The refusal comes from the outdated fingerprint: the hand edit changed the text after `first`
  // was answered.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kChangedOnDisk);
  EXPECT_EQ(test::read_file(file), by_hand);
  // Opened again, it reads as edited, and Run would show what changed.
  const auto opened = view_launch(dev);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->fingerprint, launch_fingerprint(by_hand));
  EXPECT_EQ(opened->review, "changed");
}

// A file the reader refuses is shown as that alone: the defaults, no findings, and why. A save
// that cannot be written answers the file on disk, which Run uses, with why it was not saved.
TEST_F(LaunchViewTest, ARefusedFileAndAnUnsavedLaunchSayWhyBesideTheFileOnDisk) {
  const auto file = launch_file_path(ws, "dev", false);
  fs::create_directories(file.parent_path());
  // The byte 0xFF can never occur in UTF-8, which spoils the second line. The first line is valid
  // on purpose: its 8g must not show up in the configuration, as a refused file gives only the
  // defaults.
  test::write_file(file, "memory 8g\nenv A=\xFF\n");
  const auto refused = view_launch(dev);
  ASSERT_TRUE(refused.has_value()) << refused.error();
  ASSERT_TRUE(refused->refused.has_value());
  EXPECT_EQ(refused->refused->line, 2u);
  EXPECT_EQ(refused->config, LaunchConfig{});
  // Empty just as for a launch without a file. The path below is what tells the two apart: it is
  // set here and absent there.
  EXPECT_EQ(refused->fingerprint, "");
  EXPECT_EQ(refused->path, file.string());
  EXPECT_TRUE(refused->findings.empty());
  EXPECT_EQ(refused->review, std::nullopt);

  // A record no file may hold is refused as a command: the editor's to mend.
  test::write_file(file, "memory 8g\n");
  LaunchConfig too_many;
  // One row above the limit of 1000. The rows are all alike and valid in themselves, so the count
  // is what the message names.
  too_many.ports.resize(1001, {"8080", "80"});
  // The fingerprint is that of the file as it is now, so the refusal cannot come from a change on
  // disk.
  const auto refused_record = save_launch_view(dev, too_many, file_fingerprint(dev));
  ASSERT_FALSE(refused_record.has_value());
  EXPECT_EQ(refused_record.error(), "Ports has more than 1000 rows, more than a launch file holds");
  EXPECT_EQ(test::read_file(file), "memory 8g\n");

  // A folder where the file belongs takes no save: why, beside the file as it is.
  fs::remove(file);
  fs::create_directories(file);
  // Without a fingerprint there is no check against what was seen, so the save gets as far as the
  // write, which fails on the folder.
  const auto unsaved = save_launch_view(dev, LaunchConfig{}, std::nullopt);
  // Unlike the record with too many rows, a failed write is not an error of the call: the answer
  // has a value and tells the reason in `not_saved`.
  ASSERT_TRUE(unsaved.has_value()) << unsaved.error();
  ASSERT_TRUE(unsaved->not_saved.has_value());
  EXPECT_EQ(
      unsaved->not_saved->text,
      file.string() +
          " cannot be saved: is a directory. Run has no file to use until the launch is saved.");
  EXPECT_EQ(unsaved->not_saved->path, file.string());
  // A folder cannot be read as a launch file either, so the answer holds two reasons: why the save
  // failed and why what is there is refused.
  ASSERT_TRUE(unsaved->refused.has_value());
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(LaunchViewTest, ALaunchWithoutAFileReadsAsTheDefaultsWithNoPath) {
  // Nothing has been saved, yet the view succeeds: a launch without a file is a normal state, not
  // a failure.
  const auto view = view_launch(dev);
  ASSERT_TRUE(view.has_value()) << view.error();
  EXPECT_EQ(view->config, LaunchConfig{});
  EXPECT_EQ(view->fingerprint, "");
  EXPECT_EQ(view->path, std::nullopt);
}

TEST_F(LaunchViewTest, OpeningRemembersTheLaunchForItsWorkspaceOnlyAndLeavesTheLastUsed) {
  const std::string other = (dir / "other").string();
  fs::create_directories(other);
  ASSERT_TRUE(save_workspaces({{{ws, "Proj", {}}, {other, "", {}}}, other}));
  ASSERT_TRUE(save_launch({ws, "dev", true}, LaunchConfig{}));
  const auto opened = open_launch({ws, "dev", true});
  ASSERT_TRUE(opened.has_value()) << opened.error();
  // Only the launch in the entry of `ws` is new, while its display name and the entry of `other`
  // are as saved above.
  EXPECT_EQ(Json(load_workspaces().value()),
            Json(WorkspacesFile{{{ws, "Proj", {"dev", true}}, {other, "", {}}}, other}));
  // A workspace not in the list remembers nothing; a launch that cannot be read is not recorded.
  const std::string elsewhere = (dir / "elsewhere").string();
  fs::create_directories(elsewhere);
  // Succeeds although x has no file, since such a launch reads as the defaults. The folder is not
  // in the registry and must not be added by this.
  ASSERT_TRUE(open_launch({elsewhere, "x", false}).has_value());
  // The name would step out of the launch folder. `ws` is in the registry, so the comparison below
  // shows that a failed open leaves its remembered launch in place.
  ASSERT_FALSE(open_launch({ws, "../x", false}).has_value());
  EXPECT_EQ(Json(load_workspaces().value()),
            Json(WorkspacesFile{{{ws, "Proj", {"dev", true}}, {other, "", {}}}, other}));
}

}  // namespace
}  // namespace pondrel
