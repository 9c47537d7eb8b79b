/*
 * Tests how the list of remembered workspaces is stored, loaded and checked. The fixture points
 * HOME at a temporary folder, so load_workspaces and save_workspaces work on a `file` the tests
 * can write, replace by a link or read back byte for byte. Loading filters entries in memory and
 * leaves the file alone; saving has to be atomic and must refuse what a load would refuse. The
 * last tests cover the check of a single folder, whether typed in or handed over by another
 * program.
 */
#include "workspaces/workspace_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::EnvGuard;
using test::TempDir;
using ::testing::HasSubstr;

// The member order matters: `home` must exist before HOME is set to it, and on the way out HOME is
// restored before the folder is removed. `file` is only a path; each test decides whether anything
// stands there.
class WorkspaceRegistryTest : public ::testing::Test {
 protected:
  TempDir home;
  EnvGuard home_env{"HOME", home.path().string()};
  std::filesystem::path file = home / ".pondrel" / "workspaces.json";
};

TEST_F(WorkspaceRegistryTest, MissingFileIsTheEmptyRecordAndCreatesNothing) {
  const auto loaded = load_workspaces();
  // No file counts as success with an empty record, unlike a file that exists but cannot be read,
  // which is an error.
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, WorkspacesFile{});
  EXPECT_FALSE(std::filesystem::exists(home / ".pondrel"));
}

TEST_F(WorkspaceRegistryTest, WritesTheExactFormat) {
  const WorkspacesFile one{{{"/Users/u/proj", "Proj", {}}}, "/Users/u/proj"};
  ASSERT_TRUE(save_workspaces(one).has_value());
  // The whole text is compared, so indentation, field order and the absence of a final newline are
  // all part of the format.
  EXPECT_EQ(test::read_file(file),
            "{\n  \"workspaces\": [\n    {\n      \"path\": \"/Users/u/proj\",\n"
            "      \"displayName\": \"Proj\"\n    }\n  ],\n  \"lastUsed\": \"/Users/u/proj\"\n}");

  ASSERT_TRUE(save_workspaces(WorkspacesFile{}).has_value());
  EXPECT_EQ(test::read_file(file), "{\n  \"workspaces\": [],\n  \"lastUsed\": \"\"\n}");

  // The last launch only once there is one, so that a file without it reads as before.
  const WorkspacesFile with_launch{{{"/w", "", {"api", true}}}, ""};
  ASSERT_TRUE(save_workspaces(with_launch).has_value());
  // An empty displayName is still written out, whereas an unset lastLaunch is left out altogether.
  EXPECT_EQ(
      test::read_file(file),
      "{\n  \"workspaces\": [\n    {\n      \"path\": \"/w\",\n      \"displayName\": \"\",\n"
      "      \"lastLaunch\": {\n        \"name\": \"api\",\n        \"shared\": true\n      }\n"
      "    }\n  ],\n  \"lastUsed\": \"\"\n}");
}

TEST_F(WorkspaceRegistryTest, EscapesOnlyWhatJsonRequires) {
  const WorkspacesFile data{{{"a\"b\\c\b\t\n\f\r\x01\x1f/é\x7f", "名前", {}}}, ""};
  ASSERT_TRUE(save_workspaces(data).has_value());
  // The literal is split because a raw string would take \x7f as four characters. The last piece
  // is just the closing quote mark.
  EXPECT_THAT(test::read_file(file), HasSubstr(R"("path": "a\"b\\c\b\t\n\f\r\u0001\u001f/é)"
                                               "\x7f"
                                               R"(")"));
  EXPECT_THAT(test::read_file(file), HasSubstr("\"displayName\": \"名前\""));
}

TEST_F(WorkspaceRegistryTest, LoadDropsMissingFoldersButLeavesTheFile) {
  const TempDir kept;
  std::filesystem::create_directory(kept / "real");
  std::filesystem::create_directory_symlink(kept / "real", kept / "link");
  test::write_file(kept / "plain-file", "x");
  // Six entries go in and three come out: the missing folder, the plain file and the empty path
  // are dropped. The link keeps its own spelling instead of being resolved, the repeated folder
  // stays, and the order is unchanged.
  const WorkspacesFile data{{{(kept / "real").string(), "A", {}},
                             {(kept / "gone").string(), "", {}},
                             {(kept / "plain-file").string(), "", {}},
                             {"", "", {}},
                             {(kept / "link").string(), "L", {}},
                             {(kept / "real").string(), "dup", {}}},
                            "/deleted/last"};
  ASSERT_TRUE(save_workspaces(data).has_value());
  const std::string before = test::read_file(file);

  const auto loaded = load_workspaces();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // lastUsed is returned although its folder does not exist; only the list is filtered.
  const WorkspacesFile expected{{{(kept / "real").string(), "A", {}},
                                 {(kept / "link").string(), "L", {}},
                                 {(kept / "real").string(), "dup", {}}},
                                "/deleted/last"};
  EXPECT_EQ(*loaded, expected);
  EXPECT_EQ(test::read_file(file), before);
}

// Folders that may not be workspaces are left out as gone ones are, however they are spelled.
TEST_F(WorkspaceRegistryTest, LoadLeavesOutFoldersThatMayNotBeWorkspaces) {
  const TempDir other;
  std::filesystem::create_directories(home / ".pondrel" / "inside");
  // A folder below HOME is allowed although HOME itself is not. It also has to exist for the
  // spelling "project/../.pondrel" to resolve.
  std::filesystem::create_directories(home / "project");
  std::filesystem::create_directory_symlink(home.path(), other / "home-link");
  std::filesystem::create_directory_symlink(home / ".pondrel" / "inside", other / "inside-link");
  const std::string project = (home / "project").string();
  // Covers the root, HOME, .pondrel and a folder inside it, first by plain path, then through ".."
  // and through links from another folder. Comparing the text of the paths alone would let the
  // last three spellings through.
  const WorkspacesFile data{{{"/", "", {}},
                             {home.path().string(), "", {}},
                             {(home / ".pondrel").string(), "", {}},
                             {(home / ".pondrel" / "inside").string(), "", {}},
                             {(home / "project" / ".." / ".pondrel").string(), "", {}},
                             {(other / "home-link").string(), "", {}},
                             {(other / "inside-link").string(), "", {}},
                             {project, "P", {}}},
                            ""};
  ASSERT_TRUE(save_workspaces(data));
  const auto loaded = load_workspaces();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->workspaces, (std::vector<WorkspaceEntry>{{project, "P", {}}}));
}

TEST_F(WorkspaceRegistryTest, DecodingDefaultsAndFailures) {
  struct Case {
    const char* content;
    const char* error;  // nullptr: loads
  };
  // The folder must really exist, or loading would drop the entry and the default displayName
  // could not be checked at the end.
  const std::string dir = (home / "project").string();
  std::filesystem::create_directories(dir);
  const std::string only_path = R"({"workspaces": [{"path": ")" + dir + R"("}]})";
  // Unknown fields such as "version" are ignored and absent ones get defaults, except `path` in an
  // entry and `shared` in a launch. A null, a repeated field, text after the end, a byte-order
  // mark and invalid UTF-8 are errors, as is an empty file, which is not treated like a missing
  // one.
  const Case cases[] = {
      {"{}", nullptr},
      {only_path.c_str(), nullptr},
      {R"({"version": 2, "workspaces": []})", nullptr},
      {R"({"workspaces": [{"displayName": "x"}]})", "missing field `path`"},
      {R"({"lastUsed": null})", "invalid type: null, expected a string at line 1"},
      {R"({"workspaces": {}})", "expected a sequence"},
      {R"({"lastUsed": "a", "lastUsed": "b"})", "duplicate field `lastUsed`"},
      {"{}\n trailing", "expected end of input"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"", "unexpected end of input"},
      {"{\"lastUsed\": \"\xFF\"}", "stream did not contain valid UTF-8"},
      {R"({"workspaces": [{"path": "/w", "lastLaunch": "api"}]})", "expected struct LastLaunch"},
      {R"({"workspaces": [{"path": "/w", "lastLaunch": {"name": "api"}}]})",
       "missing field `shared`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    test::write_file(file, c.content);
    const auto loaded = load_workspaces();
    if (c.error == nullptr) {
      EXPECT_TRUE(loaded.has_value()) << loaded.error();
    } else {
      ASSERT_FALSE(loaded.has_value());
      // Only a part of the message is matched, so its wording around that part may change.
      EXPECT_THAT(loaded.error(), HasSubstr(c.error));
    }
  }
  test::write_file(file, only_path);
  EXPECT_EQ(load_workspaces()->workspaces, (std::vector<WorkspaceEntry>{{dir, "", {}}}));
}

TEST_F(WorkspaceRegistryTest, UnreadableFileFailsWithTheSystemText) {
  // Opening a folder for reading can succeed on Linux while the read fails with EISDIR, which is
  // error 21.
  std::filesystem::create_directories(file);  // a folder where the file should be
  const auto loaded = load_workspaces();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_THAT(loaded.error(), HasSubstr("(os error 21)"));
}

TEST_F(WorkspaceRegistryTest, SaveFailsWhenTheFolderCannotBeMade) {
  // A plain file named .pondrel stands where the folder has to go, so it cannot be created.
  test::write_file(home / ".pondrel", "not a folder");
  const auto saved = save_workspaces(WorkspacesFile{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_THAT(saved.error(), HasSubstr("(os error"));
}

// A save replaces the whole file at once: whatever stood there before stays intact until the
// new content is complete, links are kept and the file's mode survives.
TEST_F(WorkspaceRegistryTest, SaveIsAtomicKeepsLinksAndMode) {
  // The real file lives in another folder than its link, so a leftover temporary file can be
  // looked for on both sides.
  const TempDir elsewhere;
  const auto real = elsewhere / "real.json";
  test::write_file(real, "{}");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_symlink(real, file);

  ASSERT_TRUE(save_workspaces(WorkspacesFile{{{"/p", "", {}}}, "/p"}).has_value());
  // Renaming new content over `file` itself would turn the link into a regular file and leave the
  // old content in `real`.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_THAT(test::read_file(real), HasSubstr("\"/p\""));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left beside either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
  // One entry in each folder: the link there, the real file here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
}

// The file may be a link, but what it names must be a regular file of a sane size: a device
// or FIFO is neither read (which would never end) nor replaced.
TEST_F(WorkspaceRegistryTest, TargetsThatAreNotRegularFilesAreRefused) {
  const TempDir elsewhere;
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a load
  // without the type check would hang the test.
  ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directories(file.parent_path());
  for (const auto& target : {std::filesystem::path("/dev/zero"), elsewhere / "fifo"}) {
    SCOPED_TRACE(target);
    // This removes the link and not what it points to. On the first round there is nothing to
    // remove, which is not an error.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(target, file);
    // The two messages name different paths: loading reports the link, saving reports the target
    // it would have replaced.
    EXPECT_EQ(load_workspaces().error(), file.string() + " is not a regular file");
    EXPECT_EQ(save_workspaces(WorkspacesFile{}).error(),
              target.string() + " is not a regular file; it is left as it is");
    EXPECT_FALSE(std::filesystem::is_regular_file(target));
  }
  std::filesystem::remove(file);
  test::write_file(file, "{}");
  // One byte over the limit: 16777217 instead of 16777216. The added bytes are zeros and so not
  // valid JSON, which means the size error must come before any parsing.
  std::filesystem::resize_file(file, 16 * 1024 * 1024 + 1);
  EXPECT_EQ(load_workspaces().error(), file.string() + " is larger than 16 MiB");
}

TEST_F(WorkspaceRegistryTest, SaveThenLoadRoundTrips) {
  // A real folder is needed, because loading would drop a missing one and the records would
  // differ.
  const TempDir ws;
  // `shared` is false here, so this also shows that a launch is kept for its name and not only
  // when the flag is set.
  const WorkspacesFile data{
      {{ws.path().string(), "Name with \"quotes\" and ünïcode", {"local launch", false}}},
      ws.path().string()};
  ASSERT_TRUE(save_workspaces(data).has_value());
  EXPECT_EQ(*load_workspaces(), data);
}

// The newest workspaces are kept, whether the list comes from the file or from the page.
TEST_F(WorkspaceRegistryTest, KeepsTheNewestThousand) {
  // All entries share one existing folder, which works because loading keeps duplicates. The
  // number in the display name tells which entries survived, with "0" the newest.
  const std::string dir = (home / "project").string();
  std::filesystem::create_directories(dir);
  const auto list = [&dir](std::size_t count) {
    WorkspacesFile data;
    for (std::size_t n = 0; n < count; ++n) {
      data.workspaces.push_back({dir, std::to_string(n), {}});
    }
    return data;
  };
  // One below, at and one above the limit, then far beyond it. At kMaxRemembered + 1 exactly one
  // entry, the last, has to go.
  for (const std::size_t count :
       {kMaxRemembered - 1, kMaxRemembered, kMaxRemembered + 1, std::size_t{2500}}) {
    SCOPED_TRACE(count);
    const std::size_t kept = std::min(count, kMaxRemembered);
    // Written by hand (or by an older version): loading drops the oldest.
    test::write_file(file, render_workspaces_file(list(count)));
    // The file was written with render_workspaces_file and not with save_workspaces, since saving
    // would already have shortened the list.
    const auto loaded = load_workspaces();
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->workspaces.size(), kept);
    EXPECT_EQ(loaded->workspaces.front().display_name, "0");
    EXPECT_EQ(loaded->workspaces.back().display_name, std::to_string(kept - 1));
    // Sent by the page: only the newest are written.
    ASSERT_TRUE(save_workspaces(list(count)));
    // Comparing with the rendered short list checks the number of entries and their order in one
    // step.
    EXPECT_EQ(test::read_file(file), render_workspaces_file(list(kept)));
  }
}

// What loading would refuse is never written: the file, or its missing folder, stays as it was.
TEST_F(WorkspaceRegistryTest, SaveRefusesWhatLoadingWouldRefuseBeforeWriting) {
  // The name alone fills 16 MiB, so the path and the JSON around it push the file over the limit.
  const WorkspacesFile oversized{{{"/w", std::string(std::size_t{16} * 1024 * 1024, 'n'), {}}}, ""};
  const struct {
    const char* what;
    const char* before;  // nullptr: no .pondrel folder
  } cases[] = {
      {"no folder yet", nullptr},
      {"over a file", R"({"workspaces": [], "lastUsed": "/kept"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the folder, so the first one can show that a refused save does not
    // create it.
    std::filesystem::remove_all(home / ".pondrel");
    if (c.before != nullptr) {
      test::write_file(file, c.before);
    }
    const auto saved = save_workspaces(oversized);
    ASSERT_FALSE(saved);
    // The save puts its own sentence before the message that loading gives for a file of this
    // size.
    EXPECT_EQ(saved.error(), "The remembered workspaces were not saved: " + file.string() +
                                 " is larger than 16 MiB");
    if (c.before == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(home / ".pondrel"));
    } else {
      EXPECT_EQ(test::read_file(file), c.before);
    }
  }
}

// The file is read again only once it changed, however another program changed it: in place at
// the same size with its time put back, or replaced whole.
TEST_F(WorkspaceRegistryTest, ALoadSeesAChangeMadeByAnotherProgram) {
  const std::string dir = (home / "project").string();
  std::filesystem::create_directories(dir);
  // "A" and "B" are equally long, so both texts have the same size and a change cannot be noticed
  // by size.
  const auto text = [&dir](const char* name) {
    return render_workspaces_file(WorkspacesFile{{{dir, name, {}}}, ""});
  };
  // The first script keeps the same file and sets its modification time back to the second, though
  // touch cannot set back the change time. The second puts a new file under the old name. The
  // third changes the same file while it has another name, then moves it back.
  const struct {
    const char* what;
    const char* script;  // run by sh with $1 the file and $2 the new text
  } cases[] = {
      {"in place, same size, time put back",
       R"(t=$(stat -c %Y "$1"); printf %s "$2" > "$1"; touch -m -d "@$t" "$1")"},
      {"replaced", R"(printf %s "$2" > "$1.new" && mv "$1.new" "$1")"},
      {"moved aside and back",
       R"(mv "$1" "$1.old" && printf %s "$2" > "$1.old" && mv "$1.old" "$1")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(file, text("A"));
    // This load has to come before the change: it makes sure that the "B" below is a second read
    // and not a first one.
    ASSERT_EQ(load_workspaces()->workspaces.front().display_name, "A");
    ASSERT_EQ(remembered_workspaces(), std::vector<std::string>{dir});

    // The "sh" after the script becomes $0, which makes the file $1 and the new text $2. Passed as
    // arguments, neither needs quoting.
    const auto ran = platform::run_process("sh", {"-c", c.script, "sh", file.string(), text("B")});
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_EQ(ran->exit_code, 0);
    EXPECT_EQ(load_workspaces()->workspaces.front().display_name, "B");
  }
}

// An empty HOME must not be joined as it stands, which would put the folder directly under the
// root. The folder used instead depends on the machine, so only the file name and the wrong result
// are checked.
TEST(WorkspaceRegistryHome, FallsBackFromEmptyHome) {
  const EnvGuard empty("HOME", "");
  const auto path = workspaces_file_path();
  EXPECT_EQ(path.filename(), "workspaces.json");
  EXPECT_FALSE(path.string().starts_with("/.pondrel"));
}

// A path that is no folder gives the value false and not an error, so the results are dereferenced
// directly. A link to a folder counts as one.
TEST(ValidateWorkspacePath, TrueOnlyForDirectories) {
  const TempDir dir;
  test::write_file(dir / "file", "x");
  std::filesystem::create_directory_symlink(dir.path(), dir / "link");
  EXPECT_TRUE(*validate_workspace_path(dir.path().string()));
  EXPECT_TRUE(*validate_workspace_path((dir / "link").string()));
  EXPECT_FALSE(*validate_workspace_path((dir / "file").string()));
  EXPECT_FALSE(*validate_workspace_path((dir / "missing").string()));
  EXPECT_FALSE(*validate_workspace_path(""));
}

// What another program of the session sends is taken as the command line would take it, and a
// missing folder is not created.
TEST(HandedOverFolder, TakesOnlyAnExistingAbsoluteFolder) {
  const test::TempDir dir;
  std::filesystem::create_directories(dir / "proj");
  test::write_file(dir / "file", "x");
  const std::string proj = (dir / "proj").string();
  struct Case {
    std::string path;
    // Comparing two std::expected values checks both which side is held and what it contains, so
    // the error texts must match exactly.
    std::expected<std::string, std::string> expected;
  };
  // A relative path is refused for its form. The message begins with the path, so an empty one
  // starts with the colon, and a plain file gets the same answer as a missing folder.
  const Case cases[] = {
      {proj, proj},
      {"proj", std::unexpected("proj: not an absolute path")},
      {"", std::unexpected(": not an absolute path")},
      {(dir / "missing").string(),
       std::unexpected((dir / "missing").string() + ": no such folder")},
      {(dir / "file").string(), std::unexpected((dir / "file").string() + ": no such folder")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(accept_handed_over_folder(c.path), c.expected);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace pondrel
