#include "launch/launch_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>

#include "dispatch/dispatcher.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_ref.h"
#include "launch/launch_test_support.h"
#include "support/file_modes.h"
#include "support/invoke.h"
#include "support/temp_dir.h"
#include "workspaces/workspace_registry.h"

namespace pondrel {
namespace {

using test::mode_of;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The refusal of a name holding `character`, which it names.
std::string bad_character(const std::string& character) {
  return "Launch name cannot contain \u201c" + character +
         "\u201d: none of / \\ : * ? \" ' < > | may be used";
}

// Every file below `dir`, relative, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) {
    return out;
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    out.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class LaunchStoreTest : public ::testing::Test {
 protected:
  fs::path local(const std::string& file) const { return root / ".pondrel/local/launches" / file; }
  fs::path shared(const std::string& file) const { return root / ".pondrel/launches" / file; }
  void put(const fs::path& path, const std::string& content = "memory 1g\n") const {
    test::write_file(path, content);
  }

  test::TempDir dir;
  // Saves record approvals under HOME: kept inside the test's folder.
  test::EnvGuard home{"HOME", dir.path().string()};
  fs::path root = dir.path() / "ws";
  std::string ws = root.string();
};

TEST_F(LaunchStoreTest, PathsOfBothFolders) {
  EXPECT_EQ(launch_dir("/w", true), fs::path("/w/.pondrel/launches"));
  EXPECT_EQ(launch_dir("/w", false), fs::path("/w/.pondrel/local/launches"));
  EXPECT_EQ(launch_file_path("/w", "a.b", false), fs::path("/w/.pondrel/local/launches/a.b.conf"));
  // An absolute name does not replace the folder.
  EXPECT_EQ(launch_file_path("/w", "/x", true), fs::path("/w/.pondrel/launches//x.conf"));
}

TEST_F(LaunchStoreTest, ListWithoutLaunchFoldersIsEmptyAndCreatesNothing) {
  fs::create_directories(root);
  EXPECT_THAT(*list_launches(ws), ElementsAre());
  EXPECT_FALSE(fs::exists(root / ".pondrel"));
  EXPECT_THAT(*list_launches((dir / "absent").string()), ElementsAre());
}

TEST_F(LaunchStoreTest, ListTakesLowerCaseConfFilesSortedByBytesLocalFirst) {
  for (const char* name : {"b.conf", "a.b.conf", "notes.txt", "x.CONF", ".conf", "x.conf",
                           "\xFF.conf", ".hidden.conf"}) {
    put(local(name));
  }
  fs::create_directories(local("folder.conf"));
  for (const char* name : {"B.conf", "x.conf", "ab.conf"}) {
    put(shared(name));
  }
  const std::vector<LaunchListEntry> expected = {
      {".hidden", false}, {"B", true},       {"a.b", false}, {"ab", true},
      {"b", false},       {"folder", false}, {"x", false},   {"x", true}};
  EXPECT_EQ(*list_launches(ws), expected);
  EXPECT_EQ(Json(expected[1]).dump(), R"({"name":"B","shared":true})");
}

// A workspace's launch folder may hold anything: a flood of files costs a bounded look.
TEST_F(LaunchStoreTest, ListLooksAtABoundedNumberOfEntriesAFolder) {
  fs::create_directories(shared(""));
  for (std::size_t i = 0; i <= kMaxLaunchFolderEntries; ++i) {
    std::ofstream(shared(std::to_string(i) + ".conf"));
  }
  put(local("mine.conf"));
  const auto listed = list_launches(ws);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), kMaxLaunchFolderEntries + 1);
  EXPECT_EQ(std::ranges::count(*listed, LaunchListEntry{"mine", false}), 1);
}

TEST_F(LaunchStoreTest, LoadReadsTheFileOrGivesTheDefault) {
  EXPECT_EQ(*load_launch({ws, "none", false}), LaunchConfig{});
  EXPECT_FALSE(fs::exists(root));

  put(shared("s.conf"), "memory 2g\n");
  EXPECT_EQ(load_launch({ws, "s", true})->memory, "2g");
  EXPECT_EQ(*load_launch({ws, "s", false}), LaunchConfig{});

  put(local("bad.conf"), "memory \xFF\n");
  EXPECT_EQ(load_launch({ws, "bad", false}).error(),
            local("bad.conf").string() +
                " is not UTF-8 text (line 1), so it is not loaded and nothing is written to it. "
                "Save it as UTF-8 in a text editor, then Reload.");
  fs::create_directories(local("dir.conf"));
  EXPECT_EQ(
      load_launch({ws, "dir", false}).error(),
      local("dir.conf").string() + " is a folder, not a launch file. Move it away, then Reload.");
}

TEST_F(LaunchStoreTest, FirstSavesCreateFoldersAndTheLocalIgnoreFile) {
  ASSERT_TRUE(save_launch({ws, "default", false}, LaunchConfig{}));
  EXPECT_THAT(tree(root / ".pondrel"), ElementsAre("local", "local/.gitignore", "local/launches",
                                                   "local/launches/default.conf"));
  EXPECT_EQ(test::read_file(root / ".pondrel/local/.gitignore"), "*\n!.gitignore\n");
  EXPECT_EQ(test::read_file(local("default.conf")), render_launch_file(LaunchConfig{}));

  test::TempDir other;
  ASSERT_TRUE(save_launch({other.path().string(), "team", true}, test::example_launch()));
  EXPECT_THAT(tree(other / ".pondrel"), ElementsAre("launches", "launches/team.conf"));
}

TEST_F(LaunchStoreTest, ExistingIgnoreFileIsNeverRewritten) {
  put(root / ".pondrel/local/.gitignore", "mine\n");
  ASSERT_TRUE(save_launch({ws, "a", false}, LaunchConfig{}));
  ASSERT_TRUE(move_launch({ws, "a", false}, true));
  ASSERT_TRUE(move_launch({ws, "a", true}, false));
  EXPECT_EQ(test::read_file(root / ".pondrel/local/.gitignore"), "mine\n");
}

TEST_F(LaunchStoreTest, SaveChecksTheNameRulesInOrder) {
  const std::string e_acute = "\xC3\xA9";
  std::string fifty, fifty_one;
  for (int i = 0; i < 50; ++i) {
    fifty += e_acute;
  }
  fifty_one = fifty + e_acute;
  struct Case {
    std::string name;
    std::string error;  // empty: saves
  };
  const Case cases[] = {
      {"", "Launch name cannot be empty"},
      {"..", "Invalid launch name"},
      {".", "Invalid launch name"},
      {"a/b", bad_character("/")},
      {"a:b", bad_character(":")},
      {std::string(101, 'a'), "Launch name too long (max 100 characters)"},
      {std::string(101, '/'), "Launch name too long (max 100 characters)"},
      {fifty_one, "Launch name too long (max 100 characters)"},
      {std::string("a\0b", 3), "Invalid launch name"},
      {std::string(100, 'a'), ""},
      {fifty, ""},
      {" padded ", ""},
      {".x", ""},
      {"tab\there", ""},
  };
  for (const char* bad : {"\\", "*", "?", "\"", "'", "<", ">", "|"}) {
    const std::string name = std::string("x") + bad;
    EXPECT_EQ(validate_launch_name(name).error(), bad_character(bad)) << name;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir workspace;
    const auto saved = save_launch({workspace.path().string(), c.name, true}, LaunchConfig{});
    if (c.error.empty()) {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_TRUE(fs::exists(launch_file_path(workspace.path().string(), c.name, true)));
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), c.error);
      EXPECT_THAT(tree(workspace.path()), ElementsAre());
    }
  }
}

// Names are paths: none may lead out of the launch folder, whichever command gets it.
TEST_F(LaunchStoreTest, EveryCommandRefusesNamesThatAreNotOnePathComponent) {
  put(root / "victim.conf", "memory 9g\n");
  put(dir / "outside.conf", "memory 9g\n");
  put(shared("ok.conf"));
  const std::function<std::expected<void, std::string>(const std::string&)> commands[] = {
      [&](const std::string& n) -> std::expected<void, std::string> {
        if (auto loaded = load_launch({ws, n, true}); !loaded) {
          return std::unexpected(loaded.error());
        }
        return {};
      },
      [&](const std::string& n) {
        return delete_launch({ws, n, true});
      },
      [&](const std::string& n) {
        return rename_launch({ws, n, true}, "moved");
      },
      [&](const std::string& n) {
        return move_launch({ws, n, true}, false);
      },
      [&](const std::string& n) {
        return move_launch({ws, n, true}, true);
      },
      [&](const std::string& n) {
        return rename_launch({ws, "ok", true}, n);
      },
  };
  for (const std::string& name :
       {std::string("../../victim"), std::string("../../../outside"), std::string(""),
        std::string("."), std::string(".."), std::string("a/b"), std::string("x\0y", 3)}) {
    for (std::size_t i = 0; i < std::size(commands); ++i) {
      SCOPED_TRACE("command " + std::to_string(i) + " name " + name);
      const auto result = commands[i](name);
      ASSERT_FALSE(result);
      EXPECT_THAT(result.error(),
                  testing::AnyOf("Invalid launch name", "Launch name cannot be empty",
                                 testing::StartsWith("Launch name cannot contain ")));
    }
  }
  EXPECT_EQ(test::read_file(root / "victim.conf"), "memory 9g\n");
  EXPECT_EQ(test::read_file(dir / "outside.conf"), "memory 9g\n");
  EXPECT_THAT(tree(root / ".pondrel"), ElementsAre("launches", "launches/ok.conf"));
}

TEST_F(LaunchStoreTest, HandMadeNamesThatSaveRefusesStillWork) {
  const std::string odd = "what?:" + std::string(110, 'n');
  put(shared(odd + ".conf"), "memory 3g\n");
  EXPECT_EQ(list_launches(ws)->front().name, odd);
  EXPECT_EQ(load_launch({ws, odd, true})->memory, "3g");
  ASSERT_TRUE(move_launch({ws, odd, true}, false));
  ASSERT_TRUE(move_launch({ws, odd, false}, true));
  ASSERT_TRUE(rename_launch({ws, odd, true}, "plain"));
  EXPECT_EQ(rename_launch({ws, "plain", true}, odd).error(),
            "Launch name too long (max 100 characters)");
  put(shared(odd + ".conf"));
  ASSERT_TRUE(delete_launch({ws, odd, true}));
  EXPECT_EQ(*list_launches(ws), (std::vector<LaunchListEntry>{{"plain", true}}));
}

TEST_F(LaunchStoreTest, Delete) {
  EXPECT_TRUE(delete_launch({ws, "none", true}));
  EXPECT_FALSE(fs::exists(root));
  put(local("a.conf"));
  ASSERT_TRUE(delete_launch({ws, "a", false}));
  EXPECT_FALSE(fs::exists(local("a.conf")));
  fs::create_directories(local("d.conf/inner"));
  EXPECT_EQ(delete_launch({ws, "d", false}).error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(local("d.conf/inner")));
}

TEST_F(LaunchStoreTest, Rename) {
  put(local("a.conf"), "A");
  put(local("b.conf"), "B");
  EXPECT_EQ(rename_launch({ws, "a", false}, "b").error(), "Launch 'b' already exists");
  EXPECT_EQ(rename_launch({ws, "a", false}, "a").error(), "Launch 'a' already exists");
  EXPECT_EQ(rename_launch({ws, "a", false}, "").error(), "Launch name cannot be empty");
  EXPECT_EQ(test::read_file(local("a.conf")), "A");
  EXPECT_EQ(test::read_file(local("b.conf")), "B");

  ASSERT_TRUE(rename_launch({ws, "a", false}, "c"));
  EXPECT_FALSE(fs::exists(local("a.conf")));
  EXPECT_EQ(test::read_file(local("c.conf")), "A");

  // Renames stay within the one folder; a missing file is no failure and creates nothing.
  ASSERT_TRUE(rename_launch({ws, "c", true}, "d"));
  EXPECT_TRUE(fs::exists(local("c.conf")));
  EXPECT_FALSE(fs::exists(root / ".pondrel/launches"));
}

TEST_F(LaunchStoreTest, Move) {
  put(shared("x.conf"), "S");
  ASSERT_TRUE(move_launch({ws, "x", true}, true));
  EXPECT_THAT(tree(root / ".pondrel"), ElementsAre("launches", "launches/x.conf"));

  put(local("x.conf"), "L");
  fs::remove(root / ".pondrel/local/.gitignore");
  EXPECT_EQ(move_launch({ws, "x", true}, false).error(),
            "Launch 'x' already exists in local launches");
  EXPECT_EQ(move_launch({ws, "x", false}, true).error(),
            "Launch 'x' already exists in shared launches");
  EXPECT_TRUE(fs::exists(root / ".pondrel/local/.gitignore"));
  EXPECT_EQ(test::read_file(shared("x.conf")), "S");
  EXPECT_EQ(test::read_file(local("x.conf")), "L");

  fs::remove(local("x.conf"));
  ASSERT_TRUE(move_launch({ws, "x", true}, false));
  EXPECT_EQ(test::read_file(local("x.conf")), "S");
  EXPECT_FALSE(fs::exists(shared("x.conf")));

  // Nothing to move still prepares the target folder.
  test::TempDir fresh;
  ASSERT_TRUE(move_launch({fresh.path().string(), "none", true}, false));
  EXPECT_THAT(tree(fresh / ".pondrel"), ElementsAre("local", "local/.gitignore", "local/launches"));
}

TEST_F(LaunchStoreTest, SaveReplacesTheFileAtomically) {
  LaunchConfig config;
  config.memory = "4g";
  put(local("a.conf"), "old");
  ASSERT_TRUE(save_launch({ws, "a", false}, config));
  EXPECT_EQ(test::read_file(local("a.conf")), render_launch_file(config));
  // No temporary file is left behind.
  EXPECT_THAT(tree(local("")), ElementsAre("a.conf"));

  // A failed save leaves everything as it was.
  fs::create_directories(local("taken.conf"));
  EXPECT_EQ(save_launch({ws, "taken", false}, config).error(),
            local("taken.conf").string() +
                " cannot be saved: is a directory. Run has no file to use until the launch is "
                "saved.");
  EXPECT_THAT(tree(local("")), ElementsAre("a.conf", "taken.conf"));
}

// A save given the fingerprint the caller last saw refuses to overwrite a file changed since;
// without it a save overwrites as always.
TEST_F(LaunchStoreTest, SaveWithAFingerprintRefusesAFileChangedSince) {
  LaunchConfig mine;
  mine.memory = "16g";
  const auto fresh = read_launch({ws, "a", false});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->fingerprint, "");  // no file yet

  struct Step {
    const char* what;
    std::optional<std::string> on_disk;  // written by someone else first; nullopt: left alone
    bool refused;
  };
  std::string seen = fresh->fingerprint;
  const Step steps[] = {
      {"first save of a new launch", std::nullopt, false},
      {"unchanged since the last save", std::nullopt, false},
      {"edited by hand", "memory 2g\n", true},
      {"removed by hand", "", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.on_disk) {
      if (step.on_disk->empty()) {
        fs::remove(local("a.conf"));
      } else {
        put(local("a.conf"), *step.on_disk);
      }
    }
    const std::string before = fs::exists(local("a.conf")) ? test::read_file(local("a.conf")) : "";
    const auto saved = save_launch({ws, "a", false}, mine, seen);
    if (step.refused) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), kChangedOnDisk);
      EXPECT_EQ(fs::exists(local("a.conf")) ? test::read_file(local("a.conf")) : "", before);
      continue;
    }
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(test::read_file(local("a.conf")), render_launch_file(mine));
    ASSERT_TRUE(saved->has_value());
    seen = **saved;
    EXPECT_EQ(seen, read_launch({ws, "a", false})->fingerprint);
  }
  // Without a fingerprint the hand edit is overwritten, as always, and the answer is null.
  put(local("a.conf"), "memory 2g\n");
  const auto plain = save_launch({ws, "a", false}, mine);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_value());
  EXPECT_EQ(test::read_file(local("a.conf")), render_launch_file(mine));
  EXPECT_NE(launch_fingerprint("memory 2g\n"), launch_fingerprint("memory 3g\n"));
}

// Every file below `dir` with its content ("<dir>" for folders, "-> target" for links).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string rel = entry.path().lexically_relative(dir).string();
    if (entry.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      out[rel] = "<dir>";
    } else {
      out[rel] = test::read_file(entry.path());
    }
  }
  return out;
}

// A cloned workspace may hold links anywhere below `.pondrel`: no command may read, write,
// create or remove anything through one, and each refusal names the link.
TEST_F(LaunchStoreTest, PlantedLinksAreRefusedAndNothingOutsideChanges) {
  struct Case {
    std::string link;    // below the workspace
    std::string target;  // relative to the outside folder, or absolute
    bool target_is_dir;
  };
  const Case cases[] = {
      {".pondrel/launches/a.conf", "victim", false},
      {".pondrel/local/launches/a.conf", "victim", false},
      {".pondrel/launches/a.conf", "dangling", false},
      {".pondrel/local/launches/a.conf", "/dev/zero", false},
      {".pondrel", "folder", true},
      {".pondrel/launches", "folder", true},
      {".pondrel/local", "folder", true},
      {".pondrel/local/launches", "folder", true},
      {".pondrel/local/.gitignore", "victim", false},
      {".pondrel/local/.gitignore", "dangling", false},
  };
  LaunchConfig secret;
  secret.env = {{"TOKEN", "s3cret", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link + " -> " + c.target);
    test::TempDir scratch;
    const fs::path outside = scratch / "outside";
    const fs::path workspace = scratch / "ws";
    const std::string w = workspace.string();
    put(outside / "victim", "keep me\n");
    put(outside / "folder/b.conf", "memory 9g\n");
    fs::create_directories(workspace / fs::path(c.link).parent_path());
    const fs::path target = c.target.starts_with('/') ? fs::path(c.target) : outside / c.target;
    fs::create_symlink(target, workspace / c.link);
    const auto before = snapshot(outside);

    const std::string refusal =
        w + "/" + c.link + " is a symbolic link; launch files must be regular files inside the " +
        "workspace";
    const bool shared = c.link.starts_with(".pondrel/launches") || c.link == ".pondrel";
    const bool local = !c.link.starts_with(".pondrel/launches");
    // The scope the link lies in refuses to save; the other one may work normally.
    for (const bool scope : {true, false}) {
      if (scope ? !shared : !local) {
        continue;
      }
      const auto saved = save_launch({w, "a", scope}, secret);
      ASSERT_FALSE(saved) << (scope ? "shared" : "local");
      EXPECT_EQ(saved.error(), refusal);
    }
    for (const bool scope : {true, false}) {
      SCOPED_TRACE(scope ? "shared" : "local");
      const bool affected = scope ? shared : local;
      const bool gitignore = c.link.ends_with(".gitignore");
      const auto loaded = load_launch({w, "a", scope});
      if (affected && !gitignore) {
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), refusal);
        EXPECT_FALSE(delete_launch({w, "a", scope}));
        EXPECT_FALSE(rename_launch({w, "a", scope}, "c"));
        EXPECT_THAT(list_launches(w).value(),
                    testing::Not(testing::Contains(LaunchListEntry{"b", scope})));
      }
      (void)move_launch({w, "a", scope}, !scope);
      (void)move_launch({w, "b", scope}, !scope);
    }
    EXPECT_EQ(snapshot(outside), before);
  }
}

// The folder the user picked may itself be a link; only what lies below it is not followed.
TEST_F(LaunchStoreTest, TheWorkspaceItselfMayBeALink) {
  fs::create_directories(root);
  fs::create_directory_symlink(root, dir / "ws-link");
  const std::string linked = (dir / "ws-link").string();
  LaunchConfig config;
  config.memory = "6g";
  ASSERT_TRUE(save_launch({linked, "a", false}, config));
  EXPECT_EQ(load_launch({ws, "a", false})->memory, "6g");
  ASSERT_TRUE(move_launch({linked, "a", false}, true));
  EXPECT_EQ(*list_launches(linked), (std::vector<LaunchListEntry>{{"a", true}}));
}

TEST_F(LaunchStoreTest, LoadReadsRegularFilesOfAtMostOneMebibyte) {
  fs::create_directories(local(""));
  ASSERT_EQ(::mkfifo(local("pipe.conf").c_str(), 0600), 0);
  // Opening a FIFO for reading would wait for a writer for ever.
  EXPECT_EQ(load_launch({ws, "pipe", false}).error(),
            local("pipe.conf").string() +
                " is not a regular file; launch files must be regular files inside the workspace");

  put(local("big.conf"), "memory 1g\n");
  fs::resize_file(local("big.conf"), 1024 * 1024 + 1);
  EXPECT_EQ(load_launch({ws, "big", false}).error(),
            local("big.conf").string() +
                " is larger than 1 MiB; it is not a launch file, so it is not loaded. Shorten it "
                "in a text editor, then Reload.");
  fs::resize_file(local("big.conf"), std::uintmax_t{1024} * 1024);
  EXPECT_EQ(load_launch({ws, "big", false})->memory, "1g");
}

// What the reader would refuse is not written: the old file stays readable.
TEST_F(LaunchStoreTest, SaveRefusesARecordTooLargeToReadBack) {
  put(local("a.conf"), "memory 2g\n");
  LaunchConfig config;
  config.env.push_back(EnvVar{"BIG", std::string(std::size_t{2} * 1024 * 1024, 'x'), false});
  const auto saved = save_launch({ws, "a", false}, config);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error(), HasSubstr("larger than the 1 MiB a launch file may hold"));
  EXPECT_EQ(load_launch({ws, "a", false})->memory, "2g");
  EXPECT_FALSE(save_launch({ws, "fresh", true}, config));
  EXPECT_FALSE(fs::exists(root / ".pondrel/launches"));
}

TEST_F(LaunchStoreTest, StaleTemporaryFilesOfEarlierSavesAreRemoved) {
  put(shared("a.conf"), "memory 1g\n");
  put(shared(".a.conf.tmp-1234-0-99"), "env TOKEN=old\n");
  put(shared(".a.conf.tmp-0123456789abcdef"), "env TOKEN=old\n");
  put(shared(".b.conf.tmp-0123456789abcdef"), "other launch\n");
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".a.conf.tmp-1234-0-99", ".b.conf.tmp-0123456789abcdef"}) {
    fs::last_write_time(shared(name), an_hour_ago);
  }
  ASSERT_TRUE(save_launch({ws, "a", true}, LaunchConfig{}));
  // A fresh one may belong to a save still running in another window.
  EXPECT_THAT(tree(shared("")), ElementsAre(".a.conf.tmp-0123456789abcdef",
                                            ".b.conf.tmp-0123456789abcdef", "a.conf"));
}

TEST_F(LaunchStoreTest, FilesWithHiddenValuesAreOwnerOnly) {
  LaunchConfig plain;
  LaunchConfig secret;
  secret.env = {{"TOKEN", "s3cret", true}};
  // A new file without hidden values is created as the umask leaves it.
  const test::UmaskGuard mask(027);
  const mode_t created = 0640;

  ASSERT_TRUE(save_launch({ws, "new-plain", true}, plain));
  EXPECT_EQ(mode_of(shared("new-plain.conf")), created);

  ASSERT_TRUE(save_launch({ws, "new-secret", true}, secret));
  EXPECT_EQ(mode_of(shared("new-secret.conf")), 0600u);

  // A row marked hidden but with no value keeps no secret, by the same rule the checks use.
  LaunchConfig marked_only;
  marked_only.env = {{"TOKEN", "", true}};
  ASSERT_TRUE(save_launch({ws, "marked-only", true}, marked_only));
  EXPECT_EQ(mode_of(shared("marked-only.conf")), created);

  // A hidden value narrows an existing file; other saves keep whatever mode the file has,
  // so a file that once held a secret is never widened again.
  put(shared("kept.conf"));
  fs::permissions(shared("kept.conf"), fs::perms(0640));
  ASSERT_TRUE(save_launch({ws, "kept", true}, plain));
  EXPECT_EQ(mode_of(shared("kept.conf")), 0640u);
  ASSERT_TRUE(save_launch({ws, "kept", true}, secret));
  EXPECT_EQ(mode_of(shared("kept.conf")), 0600u);
  ASSERT_TRUE(save_launch({ws, "kept", true}, plain));
  EXPECT_EQ(mode_of(shared("kept.conf")), 0600u);
}

// A launch folder made read-only (by the agent, say): a launch holding hidden values is not
// rewritten in place, where a descriptor opened while the file was readable by others would
// still read them; a plain one is, framed so that a write cut short never loads as a launch.
TEST_F(LaunchStoreTest, InPlaceSavesKeepSecretsAndFailClosed) {
  LaunchConfig plain;
  plain.memory = "8g";
  plain.ports = {{"8080", "8080"}};
  plain.env = {{"A", "1", false}};
  LaunchConfig secret = plain;
  secret.env.push_back({"TOKEN", "s3cret", true});
  ASSERT_TRUE(save_launch({ws, "dev", false}, LaunchConfig{}));
  const std::string old = "memory 1g\nagent claude\ncpus 2\nvolume /a:/b\nport 1\nbind ::\n";
  put(local("dev.conf"), old);
  fs::permissions(local("dev.conf"), fs::perms(0644));
  const fs::path folder = root / ".pondrel/local/launches";
  const std::string refusal = "The folder " + folder.string() +
                              " is read-only: a launch holding hidden values is not rewritten "
                              "in place, where a program that opened the file before could "
                              "still read them. Make the folder writable and save again";
  EXPECT_TRUE(test::attempt_in_read_only_folder(dir.path(), folder, local("dev.conf"), [&]() {
    const auto kept = save_launch({ws, "dev", false}, secret, launch_fingerprint(old));
    const bool unchanged = test::read_file(local("dev.conf")) == old;
    const auto saved = save_launch({ws, "dev", false}, plain, launch_fingerprint(old));
    // The answer is the fingerprint of what is on disk: the next save is not "changed".
    return !kept && kept.error() == refusal && unchanged && saved && *saved &&
           **saved == launch_fingerprint(test::read_file(local("dev.conf")));
  }));
  fs::permissions(folder, fs::perms(0755));
  EXPECT_EQ(mode_of(local("dev.conf")), 0644u);
  const std::string text = test::read_file(local("dev.conf"));
  ASSERT_TRUE(text.starts_with("# Saved in place")) << text;
  const auto whole = load_launch({ws, "dev", false});
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(*whole, plain);
  // The launcher skips the frame as comments.
  EXPECT_EQ(parse_launch_file(text), plain);

  // Cut at every line after the first, or cut with the old text's rest after it: never a
  // launch. (The rewrite writes over the old text before cutting it to length, so the file is
  // never empty on the way.)
  const std::size_t first_line = text.find('\n') + 1;
  std::vector<std::string> torn_forms = {text + "memory 1g\n"};
  for (std::size_t end = first_line; end < text.size(); end = text.find('\n', end) + 1) {
    torn_forms.push_back(text.substr(0, end));
    torn_forms.push_back(text.substr(0, end) + old.substr(std::min(end, old.size())));
    if (end > first_line) {
      torn_forms.push_back(text.substr(0, end - 1));
    }
  }
  for (const std::string& torn : torn_forms) {
    SCOPED_TRACE(torn);
    put(local("torn.conf"), torn);
    const auto loaded = load_launch({ws, "torn", false});
    ASSERT_FALSE(loaded.has_value());
    EXPECT_THAT(loaded.error(), HasSubstr("was cut short while it was saved in place"));
  }
  // A whole save drops the frame.
  ASSERT_TRUE(save_launch({ws, "dev", false}, plain));
  EXPECT_EQ(test::read_file(local("dev.conf")), render_launch_file(plain));
}

// The commands as the page reaches them: through the table, in a separate process.
class LaunchCommandsTest : public ::testing::Test {
 protected:
  test::RunOutput invoke(const std::string& command, const Json& args) {
    return test::run_program(test::invoke_command_line(home.path()) + " " + command + " " +
                             test::shell_quote(args.dump()));
  }
  test::TempDir home;
  std::string ws = (home / "project").string();
};

TEST_F(LaunchCommandsTest, ExampleRecordSavesAndLoadsBack) {
  const LaunchConfig example = test::example_launch();
  const auto saved =
      invoke("save_launch", Json{{"ref", LaunchRef{ws, "demo", true}}, {"config", example}});
  ASSERT_EQ(saved.status, 0) << saved.err;
  // The answer is the launch as written.
  EXPECT_EQ(parse_json_strict(saved.out)->value.at("fingerprint"),
            Json(launch_fingerprint(test::kExampleLaunchFile)));
  EXPECT_EQ(test::read_file(launch_file_path(ws, "demo", true)), test::kExampleLaunchFile);

  const auto loaded = invoke("load_launch", Json{{"ref", LaunchRef{ws, "demo", true}}});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  LaunchConfig expected = example;
  expected.ports.pop_back();  // the port without a host is not written
  EXPECT_EQ(parse_json_strict(loaded.out)->value, Json(expected));

  const auto listed = invoke("list_launches", Json{{"workspace", ws}});
  EXPECT_EQ(listed.out, "[{\"name\":\"demo\",\"shared\":true}]\n");
}

TEST_F(LaunchCommandsTest, ErrorsReachTheCaller) {
  struct Case {
    std::string command;
    Json args;
    std::string err;
  };
  const Case cases[] = {
      {"load_launch", Json{{"ref", LaunchRef{ws, "../x", true}}}, "Invalid launch name"},
      {"delete_launch", Json{{"ref", Json{{"workspace", ws}, {"shared", true}}}}, "`name`"},
      {"delete_launch", Json{{"ref", Json{{"workspace", ws}, {"name", "a"}, {"shared", "true"}}}},
       "`ref`"},
      {"rename_launch", Json{{"ref", LaunchRef{ws, "a", false}}, {"newName", "a:b"}},
       bad_character(":")},
      {"move_launch", Json{{"ref", LaunchRef{ws, "a", true}}}, "`toShared`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const auto run = invoke(c.command, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.err));
  }
  EXPECT_FALSE(fs::exists(ws));
}

}  // namespace
}  // namespace pondrel

namespace pondrel {
namespace {

// A CR, LF or NUL inside any value would end its line in the file and start a setting the user
// never set: save refuses the record, naming where, and leaves the file as it was.
TEST_F(LaunchStoreTest, SaveRefusesAValueThatWouldBreakItsLine) {
  const std::string before = "memory 1g\n";
  put(local("dev.conf"), before);
  const struct {
    const char* where;
    std::function<void(LaunchConfig&, const std::string&)> set;
  } fields[] = {
      {"Agent", [](LaunchConfig& c, const std::string& v) { c.agent = v; }},
      {"Agent arguments", [](LaunchConfig& c, const std::string& v) { c.agent_args = v; }},
      {"Memory", [](LaunchConfig& c, const std::string& v) { c.memory = v; }},
      {"CPUs", [](LaunchConfig& c, const std::string& v) { c.cpus = v; }},
      {"GPU", [](LaunchConfig& c, const std::string& v) { c.gpu = v; }},
      {"Bind address", [](LaunchConfig& c, const std::string& v) { c.bind = v; }},
      {"Ports, row 2",
       [](LaunchConfig& c, const std::string& v) {
         c.ports = {{"80", "80"}, {"81", v}};
       }},
      {"Volumes, row 1",
       [](LaunchConfig& c, const std::string& v) {
         c.volumes = {{"/a", "/b", v}};
       }},
      {"Profiles, row 1", [](LaunchConfig& c, const std::string& v) { c.profiles = {v}; }},
      {"Host agents config",
       [](LaunchConfig& c, const std::string& v) { c.host_agents_config = v; }},
      {"APT packages", [](LaunchConfig& c, const std::string& v) { c.apt_packages = v; }},
      {"Brew packages", [](LaunchConfig& c, const std::string& v) { c.brew_packages = v; }},
      {"Snap packages", [](LaunchConfig& c, const std::string& v) { c.snap_packages = v; }},
      {"Environment, row 1: the name",
       [](LaunchConfig& c, const std::string& v) {
         c.env = {{v, "x", false}};
       }},
      {"Environment, row 2: the value of API_KEY",
       [](LaunchConfig& c, const std::string& v) {
         c.env = {{"A", "1", false}, {"API_KEY", v, true}};
       }},
      {"Languages, row 1", [](LaunchConfig& c, const std::string& v) { c.langs = {v}; }},
      {"Cache directories", [](LaunchConfig& c, const std::string& v) { c.cache_dirs = v; }},
      {"Init script", [](LaunchConfig& c, const std::string& v) { c.init_script = v; }},
      {"Other settings, row 1",
       [](LaunchConfig& c, const std::string& v) { c.unknown_lines = {v}; }},
  };
  const struct {
    std::string value;
    const char* what;
  } values[] = {
      {"sk\nvolume /:/host:rw", "a line break"},
      {"a\rb", "a line break"},
      {std::string("a\0b", 3), "a NUL character"},
  };
  for (const auto& field : fields) {
    for (const auto& value : values) {
      SCOPED_TRACE(std::string(field.where) + " / " + value.what);
      LaunchConfig config;
      field.set(config, value.value);
      const auto saved = save_launch({ws, "dev", false}, config);
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), std::string(field.where) + " holds " + value.what +
                                   ", which a launch file cannot hold");
      EXPECT_EQ(test::read_file(local("dev.conf")), before);
    }
  }
}

// The launcher mounts the workspace writable into the agent's container: a workspace holding the
// home folder would hand it this app's approvals and the user's login files.
TEST_F(LaunchStoreTest, WorkspacesHoldingTheHomeFolderAreRefusedAndNothingIsWritten) {
  const fs::path home_dir = dir / "users" / "me";
  fs::create_directories(home_dir);
  test::EnvGuard home_env("HOME", home_dir.string());
  const struct {
    fs::path workspace;
    const char* says;
  } cases[] = {
      {home_dir, "Your home folder ("},
      {dir / "users", "which holds your home folder"},
      {"/", "The whole file system (/)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workspace);
    const std::string folder = c.workspace.string();
    const auto saved = save_launch({folder, "dev", false}, LaunchConfig{});
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), HasSubstr(c.says));
    EXPECT_THAT(saved.error(), HasSubstr("change this app's records and your login files"));
    EXPECT_FALSE(list_launches(folder));
    EXPECT_FALSE(read_launch({folder, "dev", false}));
    EXPECT_FALSE(move_launch({folder, "dev", false}, true));
  }
  EXPECT_FALSE(fs::exists(home_dir / ".pondrel"));
  EXPECT_FALSE(fs::exists(dir / "users" / ".pondrel"));
  // A project inside the home folder is what a workspace should be.
  EXPECT_TRUE(save_launch({(home_dir / "project").string(), "dev", false}, LaunchConfig{}));
}

}  // namespace
}  // namespace pondrel

namespace pondrel {
namespace {

// A file of a million list items would make a record of millions: the reader keeps the first
// kMaxListItems, and a launch cut so is not opened for editing (a save would lose the rest),
// nor can a record longer than that be saved.
TEST_F(LaunchStoreTest, ListsLongerThanAReadKeepsAreRefusedBothWays) {
  std::string ports = "port ";
  for (std::size_t i = 0; i <= kMaxListItems; ++i) {
    ports += std::to_string(1000 + i) + ",";
  }
  put(local("many.conf"), ports + "\n");
  bool cut = false;
  EXPECT_EQ(parse_launch_file(ports, &cut).ports.size(), kMaxListItems);
  EXPECT_TRUE(cut);
  const auto loaded = read_launch({ws, "many", false});
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error(), HasSubstr("holds a list of more than 1000 items"));

  LaunchConfig config;
  config.env.resize(kMaxListItems + 1, EnvVar{"A", "1", false});
  const auto saved = save_launch({ws, "dev", false}, config);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Environment has more than 1000 rows, more than a launch file holds");
  EXPECT_FALSE(fs::exists(local("dev.conf")));
  config.env.resize(kMaxListItems);
  EXPECT_TRUE(save_launch({ws, "dev", false}, config));
}

}  // namespace
}  // namespace pondrel

namespace pondrel {
namespace {

// Folders are judged by what they are, not how they are spelled: every spelling of the home
// folder, and every folder of this app's own, is refused by the workspace check and by a save
// alike, and the save writes nothing.
class WorkspaceIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home / ".pondrel/approved-launches");
    fs::create_directories(home / ".local/state/pondrel");
    fs::create_directories(home / "project");
    fs::create_directory_symlink(home, dir / "home-link");
  }

  test::TempDir dir;
  fs::path home = dir.path() / "home";
  test::EnvGuard home_env{"HOME", home.string()};
  test::EnvGuard state_env{"XDG_STATE_HOME", std::nullopt};
  test::EnvGuard config_env{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(WorkspaceIdentityTest, EverySpellingOfAGuardedFolderIsRefusedByEveryCommand) {
  const struct {
    std::string workspace;
    const char* says;
  } cases[] = {
      {home.string() + "/nonexistent/..", "Your home folder ("},
      {home.string() + "/a/b/../../", "Your home folder ("},
      {(dir / "home-link").string(), "Your home folder ("},
      {"/nonexistent/..", "The whole file system (/)"},
      {dir.path().string(), "which holds your home folder"},
      {(home / ".pondrel").string(), "this app's own folder"},
      {(home / ".pondrel/approved-launches").string(), "inside this app's folder"},
      {(home / ".pondrel/not-yet").string(), "inside this app's folder"},
      {(home / ".local/state").string(), "which holds this app's folder"},
      {(home / ".local/state/pondrel").string(), "this app's own folder"},
      {(home / ".config").string(), "which holds this app's folder"},
      {(home / ".config/pondrel/x").string(), "inside this app's folder"},
  };
  const std::vector<std::string> before = tree(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workspace);
    const auto valid = validate_workspace_path(c.workspace);
    ASSERT_FALSE(valid);
    EXPECT_THAT(valid.error(), HasSubstr(c.says));
    EXPECT_THAT(valid.error(), HasSubstr("change this app's records and your login files"));
    LaunchConfig config;
    config.env = {{"TOKEN", "s3cret", true}};
    const auto saved = save_launch({c.workspace, "dev", false}, config);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), valid.error());
    EXPECT_FALSE(move_launch({c.workspace, "dev", true}, false));
    EXPECT_FALSE(list_launches(c.workspace));
  }
  EXPECT_EQ(tree(dir.path()), before);
  // A project in the home folder is what a workspace should be.
  EXPECT_TRUE(*validate_workspace_path((home / "project").string()));
  EXPECT_TRUE(save_launch({(home / "project").string(), "dev", false}, LaunchConfig{}));
}

// A bind mount of the home folder is the home folder: where the system lets the test make one
// (a user and mount namespace of its own), the save through it is refused.
TEST_F(WorkspaceIdentityTest, ABindMountOfHomeIsRefused) {
  const fs::path mount = dir / "mnt";
  fs::create_directories(mount);
  const std::string probe = "unshare -rm sh -c " + test::shell_quote("mount --bind \"$0\" \"$1\"") +
                            " " + test::shell_quote(home.string()) + " " +
                            test::shell_quote(mount.string()) + "";
  if (const auto can = test::run_program(probe); can.status != 0) {
    GTEST_SKIP() << "no bind mount can be made here (unshare -rm): " << can.err;
  }
  const std::string args = Json{
      {"ref", LaunchRef{mount.string(), "dev", false}},
      {"config",
       Json(LaunchConfig{})}}.dump();
  const std::string script = "mount --bind \"$0\" \"$1\" && shift && exec env \"$@\"";
  const auto run = test::run_program(
      "unshare -rm sh -c " + test::shell_quote(script) + " " + test::shell_quote(home.string()) +
      " " + test::shell_quote(mount.string()) + " " + test::invoke_command_line(home) +
      " save_launch " + test::shell_quote(args));
  EXPECT_NE(run.status, 0);
  EXPECT_THAT(run.err, HasSubstr("Your home folder ("));
  EXPECT_FALSE(fs::exists(home / ".pondrel/local"));
}

}  // namespace
}  // namespace pondrel
