/*
 * Exercises the file layer on real folders, both by path and beneath an open folder descriptor. A
 * test builds a tree in a TempDir, makes its calls, then compares the error codes and also what is
 * left on disk. Beneath a descriptor, opening, making folders, reading and replacing refuse links
 * with ELOOP, while write_file_atomically and reading by path follow them. The rewrite in place is
 * reached through attempt_in_read_only_folder, since it happens only where no temporary file can
 * be made.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel::platform {
namespace {

using test::mode_of;
using test::UmaskGuard;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// A failed open is recorded but does not end the test: ASSERT cannot be used in a function that
// returns a value. The caller then goes on with an empty UniqueFd, and its own checks fail in
// turn.
UniqueFd open_or_die(const fs::path& path) {
  auto fd = open_dir(path);
  EXPECT_TRUE(fd) << path;
  return fd ? std::move(*fd) : UniqueFd();
}

using Resolver = std::expected<UniqueFd, OsError> (*)(int, std::string_view, int, mode_t);

// Has the signature of Resolver, so it can stand beside open_beneath_walk as a test parameter.
std::expected<UniqueFd, OsError> resolve_native_first(int dir_fd, std::string_view relative,
                                                      int flags, mode_t mode) {
  return open_beneath(dir_fd, relative, flags, mode);
}

// Both resolutions (the system's where it has one, and the walk it falls back to) keep to the
// folder and refuse every link.
class OpenBeneath : public ::testing::TestWithParam<Resolver> {};

TEST_P(OpenBeneath, StaysInsideAndRefusesLinks) {
  const test::TempDir dir;
  // Lies beside the root, where only an escape through ".." or a link can reach it.
  test::write_file(dir / "outside", "secret");
  test::write_file(dir / "root/d/f", "inside");
  fs::create_symlink(dir / "outside", dir / "root/file-link");
  // This link never leaves the root. Its refusal shows that links are refused as such, not only
  // those that lead outside.
  fs::create_symlink("d", dir / "root/dir-link");
  // Opened with O_CREAT, a followed link would make "nowhere" outside the root; its absence is
  // checked after the loop.
  fs::create_symlink(dir / "nowhere", dir / "root/d/dangling");
  const UniqueFd root = open_or_die(dir / "root");

  struct Case {
    // A std::string keeps all five bytes of the row with a NUL. As a C string it would shrink to
    // "d/f", which opens.
    std::string relative;
    int flags;
    int error;  // 0: opens
  };
  // EINVAL marks paths refused for their text alone. "d/../f" would name root/f, which does not
  // exist, so resolving it would give ENOENT instead.
  const Case cases[] = {
      {"d/f", O_RDONLY, 0},
      {"d", O_RDONLY | O_DIRECTORY, 0},
      {"file-link", O_RDONLY, ELOOP},
      {"dir-link/f", O_RDONLY, ELOOP},
      {"dir-link", O_RDONLY | O_DIRECTORY, ELOOP},
      {"d/dangling", O_WRONLY | O_CREAT, ELOOP},
      {"../outside", O_RDONLY, EINVAL},
      {"d/../f", O_RDONLY, EINVAL},
      {"/etc/passwd", O_RDONLY, EINVAL},
      {std::string("d/f\0x", 5), O_RDONLY, EINVAL},
      {"", O_RDONLY, EINVAL},
      {"missing/f", O_RDONLY, ENOENT},
      {"d/f/x", O_RDONLY, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    // The mode matters only to the row with O_CREAT.
    const auto fd = GetParam()(root.get(), c.relative, c.flags, 0600);
    if (c.error == 0) {
      EXPECT_TRUE(fd) << fd.error().text;
    } else {
      ASSERT_FALSE(fd);
      EXPECT_EQ(fd.error().code, c.error) << fd.error().text;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  // The answer is the path up to and including the link, relative to the root: "dir-link/f" gives
  // "dir-link", without the rest. A path with no link gives nullopt.
  EXPECT_EQ(find_link_beneath(root.get(), "dir-link/f"), "dir-link");
  EXPECT_EQ(find_link_beneath(root.get(), "d/dangling"), "d/dangling");
  EXPECT_EQ(find_link_beneath(root.get(), "d/f"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(BothWays, OpenBeneath,
                         ::testing::Values(&resolve_native_first, &open_beneath_walk),
                         [](const ::testing::TestParamInfo<Resolver>& param_info) {
                           // Whatever is not the walk is named SystemFirst, so a third resolver
                           // needs its own name here, as names must be unique.
                           return param_info.param == &open_beneath_walk ? "Walk" : "SystemFirst";
                         });

TEST(MakeDirsBeneath, CreatesMissingFoldersButNeverThroughALink) {
  const test::TempDir dir;
  fs::create_directories(dir / "root");
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", dir / "root/link");
  const UniqueFd root = open_or_die(dir / "root");
  EXPECT_TRUE(make_dirs_beneath(root.get(), "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "root/a/b/c"));
  // Folders that already exist are a success, so a caller need not look first.
  EXPECT_TRUE(make_dirs_beneath(root.get(), "a/b"));
  // The link leads to a real folder, where "x" could well be made; the next check shows that it
  // was not.
  EXPECT_EQ(make_dirs_beneath(root.get(), "link/x").error().code, ELOOP);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(FolderOperations, ListRemoveAndRenameWithoutReplacing) {
  const test::TempDir dir;
  test::write_file(dir / "a", "A");
  test::write_file(dir / "b", "B");
  fs::create_directory(dir / "sub");
  const UniqueFd root = open_or_die(dir.path());
  // The order of entries in a folder is not defined, hence the unordered match. "." and ".." are
  // left out.
  EXPECT_THAT(*list_dir(root.get()), UnorderedElementsAre("a", "b", "sub"));
  EXPECT_THAT(*list_dir(dir.path()), UnorderedElementsAre("a", "b", "sub"));
  EXPECT_EQ(list_dir(dir / "missing").error().code, ENOENT);

  // A plain rename would silently replace "b", so both files are read again afterwards.
  EXPECT_EQ(rename_no_replace(root.get(), "a", root.get(), "b").error().code, EEXIST);
  EXPECT_EQ(test::read_file(dir / "a"), "A");
  EXPECT_EQ(test::read_file(dir / "b"), "B");
  // Source and target are separate descriptors, so a file can move from one folder to another.
  const UniqueFd sub = open_or_die(dir / "sub");
  ASSERT_TRUE(rename_no_replace(root.get(), "a", sub.get(), "a"));
  EXPECT_EQ(test::read_file(dir / "sub/a"), "A");

  ASSERT_TRUE(remove_file(root.get(), "b"));
  // Removing what is already gone is an error, not a silent success.
  EXPECT_EQ(remove_file(root.get(), "b").error().code, ENOENT);
  // A folder is refused, and what it holds must survive.
  EXPECT_FALSE(remove_file(dir / "sub"));
  EXPECT_TRUE(fs::exists(dir / "sub/a"));
  ASSERT_TRUE(remove_file(dir / "sub/a"));
  EXPECT_THAT(*list_dir(root.get()), ElementsAre("sub"));
}

TEST(WriteNewFile, GetsExactlyItsModeAndNeverWritesThroughAnything) {
  const test::TempDir dir;
  // This umask would cut 0755 down to 0700, so seeing 0755 shows that the mode is exact by
  // default.
  const UmaskGuard mask(077);
  ASSERT_TRUE(write_new_file(dir / "script", "#!/bin/sh\n", 0755));
  EXPECT_EQ(mode_of(dir / "script"), 0755u);
  EXPECT_EQ(test::read_file(dir / "script"), "#!/bin/sh\n");
  // With less_umask the umask applies: 0666 without 077 leaves 0600.
  ASSERT_TRUE(write_new_file(dir / "plain", "x", 0666, ModeRule::less_umask));
  EXPECT_EQ(mode_of(dir / "plain"), 0600u);

  // The link dangles. Creating without insisting on a new name would follow it and make "target",
  // so the name itself has to count as taken.
  fs::create_symlink(dir / "target", dir / "planted");
  EXPECT_EQ(write_new_file(dir / "planted", "x", 0644).error().code, EEXIST);
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_EQ(write_new_file(dir / "script", "y", 0644).error().code, EEXIST);
  EXPECT_EQ(test::read_file(dir / "script"), "#!/bin/sh\n");
  // The length of 3 carries the NUL into the path; cut there, the call would make a file named
  // "a".
  EXPECT_EQ(write_new_file(dir / std::string("a\0b", 3), "x", 0644).error().text,
            "path contains a NUL character");
}

TEST(ReadRegularFile, RefusesWhatIsNotASmallRegularFile) {
  const test::TempDir dir;
  test::write_file(dir / "small", "12345");
  // Nothing writes to this FIFO, so a blocking open for reading would never return.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  const UniqueFd root = open_or_die(dir.path());

  struct Case {
    std::string name;
    std::size_t limit;
    // The system's errno values and the file layer's own codes, such as file_too_large, share this
    // one field.
    int error;  // 0: reads
  };
  // The limit is inclusive: five bytes pass with a limit of 5 and are refused with 4, rather than
  // cut short.
  const Case cases[] = {
      {"small", 5, 0},         {"small", 4, file_too_large}, {"fifo", 100, not_regular_file},
      {"folder", 100, EISDIR}, {"missing", 100, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both overloads, beneath a descriptor and by path, must give the same answer for each row.
    for (const auto& read : {read_regular_file(root.get(), c.name, c.limit),
                             read_regular_file(dir / c.name, c.limit)}) {
      if (c.error == 0) {
        EXPECT_EQ(read.value(), "12345");
      } else {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, c.error);
      }
    }
  }
  // By path a link is followed, to a device that never ends; beneath a folder it is refused.
  EXPECT_EQ(read_regular_file(dir / "zero", 100).error().code, not_regular_file);
  EXPECT_EQ(read_regular_file(root.get(), "zero", 100).error().code, ELOOP);
}

TEST(ReplaceFile, RefusesLinksAndWhatIsNotARegularFile) {
  const test::TempDir dir;
  test::write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const UniqueFd root = open_or_die(dir.path());
  // Unlike write_file_atomically, which writes through a link, this refuses the link and leaves
  // both it and its target alone.
  EXPECT_EQ(replace_file(root.get(), "link", "new").error().code, ELOOP);
  EXPECT_EQ(replace_file(root.get(), "fifo", "new").error().code, not_regular_file);
  EXPECT_EQ(test::read_file(dir / "victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
  // Refused for the ".." in its text, whether or not such a file exists.
  EXPECT_EQ(replace_file(root.get(), "../victim", "new").error().code, EINVAL);
}

// Makes dir/ro read-only holding f.conf, and tells whether `attempt` succeeds there.
bool attempt_in_read_only_folder(const fs::path& dir, const std::function<bool()>& attempt) {
  return test::attempt_in_read_only_folder(dir, dir / "ro", dir / "ro/f.conf", attempt);
}

// In a folder we may not create files in, a file we may write is rewritten in place.
TEST(ReplaceFile, WritesInPlaceWhenNoTemporaryFileCanBeMade) {
  const test::TempDir dir;
  test::write_file(dir / "ro/f.conf", "old");
  // The lambda returns its verdict, because ASSERT cannot leave a function that returns a value.
  EXPECT_TRUE(attempt_in_read_only_folder(dir.path(), [&]() {
    auto root = open_dir(dir / "ro");
    return root && replace_file(root->get(), "f.conf", "new", 0600).has_value();
  }));
  EXPECT_EQ(test::read_file(dir / "ro/f.conf"), "new");
  // The mode asked for is applied to the old file too, although no new file took its place.
  EXPECT_EQ(mode_of(dir / "ro/f.conf"), 0600u);
  EXPECT_THAT(*list_dir(dir / "ro"), ElementsAre("f.conf"));
}

// The caller may give another text for the rewrite, or forbid it; a longer old text is cut.
TEST(ReplaceFile, InPlaceWritesWhatTheCallerAllows) {
  const struct {
    const char* what;
    // The first member permits the rewrite, the second may hold a text to write instead of the one
    // passed to replace_file.
    InPlace in_place;
    bool written;
    std::string content;
  } cases[] = {
      {"the same text", {}, true, "new"},
      {"another text", {true, "framed new"}, true, "framed new"},
      {"not at all", {false, std::nullopt}, false, "old, and longer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    // Longer than either new text. Without cutting the file, writing "new" over it would leave
    // "new, and longer".
    test::write_file(dir / "ro/f.conf", "old, and longer");
    EXPECT_TRUE(attempt_in_read_only_folder(dir.path(), [&]() {
      auto root = open_dir(dir / "ro");
      // The empty result only gives both arms one type; a folder that did not open fails at "root
      // &&" below.
      const auto done = root ? replace_file(root->get(), "f.conf", "new", std::nullopt, c.in_place)
                             : std::expected<Replaced, OsError>();
      // Asking for in_place, not just success, shows that the file was rewritten and not replaced
      // by a new one.
      return root &&
             (c.written ? done == Replaced::in_place : !done && done.error().code == not_in_place);
    }));
    EXPECT_EQ(test::read_file(dir / "ro/f.conf"), c.content);
  }
}

// A hard link to a file elsewhere is not written through, nor has its mode changed.
TEST(ReplaceFile, RefusesToRewriteAHardLinkInPlace) {
  const test::TempDir dir;
  test::write_file(dir / "elsewhere", "theirs");
  // Set outright, so the check of 0644 at the end does not depend on the umask of whoever runs the
  // test.
  fs::permissions(dir / "elsewhere", fs::perms(0644));
  fs::create_directories(dir / "ro");
  // Both names now share one file, so writing or changing the mode through ro/f.conf would show in
  // "elsewhere".
  fs::create_hard_link(dir / "elsewhere", dir / "ro/f.conf");
  EXPECT_TRUE(attempt_in_read_only_folder(dir.path(), [&]() {
    auto root = open_dir(dir / "ro");
    // 0600 differs from the file's 0644, so a mode changed before the refusal would be caught.
    auto written = root ? replace_file(root->get(), "f.conf", "new", 0600)
                        : std::expected<Replaced, OsError>();
    return root && !written && written.error().code == has_other_names;
  }));
  EXPECT_EQ(test::read_file(dir / "elsewhere"), "theirs");
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0644u);
}

TEST(WriteFileAtomically, NewFilesFollowTheUmaskExistingOnesKeepTheirMode) {
  const test::TempDir dir;
  const UmaskGuard mask(022);
  ASSERT_TRUE(write_file_atomically(dir / "new", "one").has_value());
  EXPECT_EQ(test::read_file(dir / "new"), "one");
  EXPECT_EQ(mode_of(dir / "new"), 0644u);

  ::chmod((dir / "new").c_str(), 0600);
  // The 0600 just set must be carried over; following the umask again would bring back 0644.
  ASSERT_TRUE(write_file_atomically(dir / "new", "two").has_value());
  EXPECT_EQ(test::read_file(dir / "new"), "two");
  EXPECT_EQ(mode_of(dir / "new"), 0600u);

  // An explicit mode replaces the one the file had.
  ASSERT_TRUE(write_file_atomically(dir / "new", "three", 0640).has_value());
  EXPECT_EQ(mode_of(dir / "new"), 0640u);
}

TEST(WriteFileAtomically, WritesThroughLinksIncludingDanglingOnes) {
  const test::TempDir dir;
  std::filesystem::create_directory(dir / "target");
  // Relative to the link's own folder and dangling: the write has to resolve it and create
  // target/file, leaving the link in place.
  std::filesystem::create_symlink("target/file", dir / "relative-link");
  ASSERT_TRUE(write_file_atomically(dir / "relative-link", "x").has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "relative-link"));
  EXPECT_EQ(test::read_file(dir / "target" / "file"), "x");
}

TEST(WriteFileAtomically, FailuresLeaveTheOldContentAndNoTemporaryFile) {
  const test::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  const auto into_folder = write_file_atomically(dir / "folder", "x");
  ASSERT_FALSE(into_folder.has_value());
  // Error 21 is EISDIR, a folder where a file was expected.
  EXPECT_THAT(into_folder.error().text, HasSubstr("(os error 21)"));

  const auto missing_parent = write_file_atomically(dir / "no" / "file", "x");
  ASSERT_FALSE(missing_parent.has_value());
  EXPECT_EQ(missing_parent.error().text, "No such file or directory (os error 2)");

  if (::geteuid() != 0) {  // root writes anywhere
    // A file its owner made read-only is not replaced behind its back.
    test::write_file(dir / "locked", "old");
    ::chmod((dir / "locked").c_str(), 0444);
    EXPECT_EQ(write_file_atomically(dir / "locked", "new").error().text,
              "Permission denied (os error 13)");
    EXPECT_EQ(test::read_file(dir / "locked"), "old");
  }
  // Counts the folder, plus "locked" when it was made; a leftover temporary file would raise the
  // number.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            ::geteuid() != 0 ? 2 : 1);
}

// A registry kept as a link to a device or FIFO is refused, never replaced by a file.
TEST(WriteFileAtomically, RefusesToReplaceWhatIsNotARegularFile) {
  const test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "fifo", dir / "link");
  for (const char* name : {"fifo", "link"}) {
    SCOPED_TRACE(name);
    // The same text is expected for both names, so the link must be resolved before the message is
    // built.
    EXPECT_EQ(write_file_atomically(dir / name, "x").error().text,
              (dir / "fifo").string() + " is not a regular file; it is left as it is");
    EXPECT_EQ(std::filesystem::status(dir / "fifo").type(), std::filesystem::file_type::fifo);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(ReadTextFile, RefusesInvalidUtf8AndReportsOsErrors) {
  const test::TempDir dir;
  test::write_file(dir / "bad", "ok\xFF");
  test::write_file(dir / "good", "ok é");
  EXPECT_EQ(read_text_file(dir / "bad").error().text, "stream did not contain valid UTF-8");
  EXPECT_EQ(*read_text_file(dir / "good"), "ok é");
  EXPECT_EQ(read_text_file(dir / "missing").error().text, "No such file or directory (os error 2)");
  // The bad byte comes back untouched: checking UTF-8 belongs to read_text_file, not to reading as
  // such.
  EXPECT_EQ(*read_regular_file(dir / "bad", kMaxReadBytes), "ok\xFF");
}

}  // namespace
}  // namespace pondrel::platform
