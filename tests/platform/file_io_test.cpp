/*
 * Checks writing a file as a whole and reading it back, on real files in a temporary folder. A
 * write is judged by the content, the mode and the number of entries left in the folder, so a
 * forgotten temporary file fails the test. Errors are plain strings here and are compared with the
 * system's wording and number.
 */
#include "platform/file_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel::platform {
namespace {

using test::mode_of;
using test::UmaskGuard;

using ::testing::HasSubstr;

TEST(WriteFileAtomically, NewFilesFollowTheUmaskExistingOnesKeepTheirMode) {
  const test::TempDir dir;
  // A new file starts from 0666, and 0666 without 022 gives the 0644 expected below.
  const UmaskGuard mask(022);
  ASSERT_TRUE(write_file_atomically(dir / "new", "one").has_value());
  EXPECT_EQ(test::read_file(dir / "new"), "one");
  EXPECT_EQ(mode_of(dir / "new"), 0644u);

  ::chmod((dir / "new").c_str(), 0600);
  // The mode is now 0600, which the umask would not produce, so a file made anew with default
  // rights would be noticed.
  ASSERT_TRUE(write_file_atomically(dir / "new", "two").has_value());
  EXPECT_EQ(test::read_file(dir / "new"), "two");
  EXPECT_EQ(mode_of(dir / "new"), 0600u);

  // A mode given by the caller wins over the 0600 the file already has.
  ASSERT_TRUE(write_file_atomically(dir / "new", "three", {.mode = 0640}).has_value());
  EXPECT_EQ(mode_of(dir / "new"), 0640u);
}

TEST(WriteFileAtomically, WritesThroughLinksIncludingDanglingOnes) {
  const test::TempDir dir;
  std::filesystem::create_directory(dir / "target");
  // The link's text is resolved from the folder holding the link, not from the working directory.
  // Its target does not exist until the write makes it.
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
  EXPECT_THAT(into_folder.error(), HasSubstr("(os error 21)"));

  const auto missing_parent = write_file_atomically(dir / "no" / "file", "x");
  ASSERT_FALSE(missing_parent.has_value());
  EXPECT_EQ(missing_parent.error(), "No such file or directory (os error 2)");

  if (::geteuid() != 0) {  // root writes anywhere
    // A file its owner made read-only is not replaced behind its back.
    test::write_file(dir / "locked", "old");
    ::chmod((dir / "locked").c_str(), 0444);
    EXPECT_EQ(write_file_atomically(dir / "locked", "new").error(),
              "Permission denied (os error 13)");
    EXPECT_EQ(test::read_file(dir / "locked"), "old");
  }
  // "folder" is left, and "locked" too when not run by root; one more would be a temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
            ::geteuid() != 0 ? 2 : 1);
}

// A registry kept as a link to a device or FIFO is refused, never replaced by a file.
TEST(WriteFileAtomically, RefusesToReplaceWhatIsNotARegularFile) {
  const test::TempDir dir;
  // Nobody reads this FIFO, so a plain blocking open for writing would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "fifo", dir / "link");
  for (const char* name : {"fifo", "link"}) {
    SCOPED_TRACE(name);
    // The message names the FIFO even when the write was asked for through the link.
    EXPECT_EQ(write_file_atomically(dir / name, "x").error(),
              (dir / "fifo").string() + " is not a regular file; it is left as it is");
    EXPECT_EQ(std::filesystem::status(dir / "fifo").type(), std::filesystem::file_type::fifo);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(ReadTextFile, RefusesInvalidUtf8AndReportsOsErrors) {
  const test::TempDir dir;
  // The byte 0xFF occurs nowhere in valid UTF-8.
  test::write_file(dir / "bad", "ok\xFF");
  test::write_file(dir / "good", "ok é");
  EXPECT_EQ(read_text_file(dir / "bad").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(*read_text_file(dir / "good"), "ok é");
  EXPECT_EQ(read_text_file(dir / "missing").error(), "No such file or directory (os error 2)");
  // read_file() returns the bytes unchecked; only read_text_file() insists on UTF-8.
  EXPECT_EQ(*read_file(dir / "bad"), "ok\xFF");
}

}  // namespace
}  // namespace pondrel::platform
