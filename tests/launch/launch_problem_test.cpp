/*
 * Checks what loading and saving a launch report when they cannot go through. The first test puts
 * one unusable thing after another where the local launch file belongs, tries to load it, and
 * compares the whole sentence, the path, the line number and the actions offered. The second saves
 * into a folder that refuses writes, once with an earlier file on disk and once with none, since
 * the advice about Run differs between the two. Both tests work inside a temporary folder that
 * also serves as HOME.
 */
#include "launch/launch_problem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "launch/launch_store.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

namespace fs = std::filesystem;

// The workspace is only a path here: nothing creates it until a test does so, directly or through
// its first save.
class LaunchProblemTest : public ::testing::Test {
 protected:
  fs::path folder() const { return root / ".pondrel/local/launches"; }
  fs::path file() const { return folder() / "dev.conf"; }
  LaunchRef ref() const { return {root.string(), "dev", false}; }

  // Members are built in the order they are declared, and both the HOME override and the workspace
  // path are computed from this folder, so it has to stay first.
  test::TempDir dir;
  test::EnvGuard home{"HOME", dir.path().string()};
  fs::path root = dir.path() / "ws";
};

// What the editor is told of a file it does not load: the file named, the line when there is one,
// and what helps; never another workspace folder.
struct Refusal {
  const char* cause;
  std::function<void(const fs::path&)> plant;
  std::string text;  // after the file's path
  std::optional<std::uint32_t> line;
  bool open_in_editor;
};

TEST_F(LaunchProblemTest, ARefusedFileIsNamedWithItsLineAndWhatHelps) {
  // Gives back a callable that keeps its own text and writes it only when called, so the table can
  // be filled before the launch folder exists.
  const auto write = [](std::string text) {
    return [text = std::move(text)](const fs::path& at) { test::write_file(at, text); };
  };
  std::string many_ports;
  // Ports 1000 to 2000 make 1001 lines, one past the 1000 items the message names.
  for (int i = 0; i < 1001; ++i) {
    many_ports += "port " + std::to_string(1000 + i) + "\n";
  }
  const Refusal cases[] = {
      {"not UTF-8", write("memory 1g\ncpus 2\nenv A=\xFF\n"),
       " is not UTF-8 text (line 3), so it is not loaded and nothing is written to it. Save it "
       "as UTF-8 in a text editor, then Reload.",
       3, true},
      {"cut short",
       write("# Saved in place: whole only while its last line checks it.\nmemory 1g\n"),
       " was cut short while it was saved in place, so it is not loaded. Its first lines are "
       "still there: mend it in a text editor, or delete it, then Reload.",
       std::nullopt, true},
      {"a list too long", write(many_ports),
       " holds a list of more than 1000 items, so it is not loaded: this app can neither edit "
       "nor run it whole. Shorten the list in a text editor, then Reload.",
       std::nullopt, true},
      {"too large",
       [](const fs::path& at) {
         test::write_file(at, "memory 1g\n");
         // Growing the file by size alone gives 1,048,577 bytes, one more than 1 MiB, without
         // building that text in memory.
         fs::resize_file(at, 1024 * 1024 + 1);
       },
       " is larger than 1 MiB; it is not a launch file, so it is not loaded. Shorten it in a "
       "text editor, then Reload.",
       std::nullopt, true},
      {"a folder", [](const fs::path& at) { fs::create_directories(at); },
       " is a folder, not a launch file. Move it away, then Reload.", std::nullopt, false},
      {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       " is not a regular file; launch files must be regular files inside the workspace",
       std::nullopt, false},
  };
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.cause);
    // The cases put different kinds of things at the same path, so a folder or pipe left by one
    // would get in the way of the next.
    fs::remove_all(root);
    fs::create_directories(folder());
    refusal.plant(file());
    const auto loaded = read_launch_checked(ref());
    ASSERT_FALSE(loaded.has_value());
    const LaunchProblem& problem = loaded.error();
    EXPECT_EQ(problem.text, file().string() + refusal.text);
    EXPECT_EQ(problem.path, file().string());
    EXPECT_EQ(problem.line, refusal.line);
    EXPECT_EQ(problem.open_in_editor, refusal.open_in_editor);
    EXPECT_TRUE(problem.reload);
    EXPECT_FALSE(problem.choose_folder);
    // The string form says the same.
    EXPECT_EQ(read_launch(ref()).error(), problem.text);
  }
}

// A save the system refuses says which folder is read-only and what Run does meanwhile, and
// offers another folder; the file on disk, when there is one, can be opened.
TEST_F(LaunchProblemTest, AReadOnlyFolderIsNamedAndRunUsesTheFileOnDisk) {
  LaunchConfig edited;
  edited.memory = "8g";
  // Puts a real file on disk first. Its text is kept so that the check below can show the refused
  // save left it as it was.
  ASSERT_TRUE(save_launch(ref(), LaunchConfig{}));
  const std::string on_disk = test::read_file(file());
  fs::permissions(file(), fs::perms(0444));
  EXPECT_TRUE(test::attempt_in_read_only_folder(dir.path(), folder(), file(), [&]() {
    const auto saved = save_launch_checked(ref(), edited);
    // The refusal is tested first, so error() is reached only when there is one.
    return !saved &&
           saved.error().text == "The folder " + folder().string() +
                                     " is read-only: the launch cannot be saved. Run uses the "
                                     "file as it is on disk." &&
           saved.error().path == file().string() && saved.error().open_in_editor &&
           saved.error().choose_folder && !saved.error().reload &&
           test::read_file(file()) == on_disk;
  }));
  // Deleting what a folder holds needs write permission on that folder, so it is given back before
  // the temporary folder is cleaned up.
  fs::permissions(folder(), fs::perms(0755));

  // A workspace that holds no launch folder yet: nothing there for Run either.
  const fs::path bare = dir.path() / "bare";
  // The workspace exists but has no .pondrel in it, so the folder named is the workspace itself
  // and there is no file to open.
  fs::create_directories(bare);
  EXPECT_TRUE(test::attempt_in_read_only_folder(dir.path(), bare, bare, [&]() {
    const auto saved = save_launch_checked({bare.string(), "dev", false}, edited);
    return !saved &&
           saved.error().text == "The folder " + bare.string() +
                                     " is read-only: the launch cannot be saved. Run has no "
                                     "file to use until the launch is saved." &&
           saved.error().path == bare.string() && !saved.error().open_in_editor &&
           saved.error().choose_folder && !fs::exists(bare / ".pondrel");
  }));
  fs::permissions(bare, fs::perms(0755));
}

}  // namespace
}  // namespace pondrel
