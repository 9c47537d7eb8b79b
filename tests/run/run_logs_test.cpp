/*
 * Checks the logs kept for runs: how they are created, cut, trimmed and read back. The fixture
 * moves the state and runtime folders into a temporary one, and add_run puts a run into the
 * history without a log, so a test decides whether one exists. Trimming and read_run_log tie logs
 * to runs by id, while cut_run_log and read_log_at work on open descriptors and take limits as
 * arguments, so short texts can reach them. To follow a log, the offset from one read goes into
 * the next.
 */
#include "run/run_logs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "launch/launch_paths.h"
#include "platform/fs.h"
#include "run/run_history.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::EnvGuard;
using test::TempDir;

std::string text_of(const std::vector<OutputSpan>& spans) {
  std::string text;
  for (const OutputSpan& span : spans) {
    text += span.text;
  }
  return text;
}

class RunLogs : public ::testing::Test {
 protected:
  TempDir work;
  EnvGuard state{"XDG_STATE_HOME", (work / "state").string()};
  EnvGuard runtime{"XDG_RUNTIME_DIR", (work / "runtime").string()};
  std::filesystem::path folder = work / "state" / "pondrel" / "runs";

  // A run in the history, ended unless asked otherwise.
  std::string add_run(const std::string& workspace, bool ended = true) {
    RunRecord record = new_run_record("run", workspace, "launcher");
    record.launch = "dev";
    record.scope = "local";
    // EXPECT and not ASSERT, since ASSERT returns without a value and this method must return the
    // id.
    EXPECT_TRUE(record_run_start(record));
    if (ended) {
      EXPECT_TRUE(record_run_end(record.id, 0, "exited"));
    }
    return record.id;
  }
};

TEST_F(RunLogs, ALogIsMadeTheOwnersAloneAndNeverThroughALink) {
  const std::string id = "0123456789abcdef";
  const auto made = prepare_run_log(id);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, folder / (id + ".log"));
  EXPECT_EQ(run_log_path(id), *made);
  EXPECT_EQ(test::mode_of(folder), 0700U);
  EXPECT_EQ(test::mode_of(*made), 0600U);
  EXPECT_FALSE(prepare_run_log(id)) << "a log is made once";
  EXPECT_EQ(run_log_path("../../x"), std::nullopt);

  // With the first log gone nothing but the link stands in the way of making the same id again.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(work / "elsewhere");
  std::filesystem::create_directory_symlink(work / "elsewhere", folder);
  EXPECT_FALSE(prepare_run_log(id));
  EXPECT_TRUE(std::filesystem::is_empty(work / "elsewhere"));
}

TEST_F(RunLogs, ALongLogKeepsItsStartAndItsNewestLines) {
  const std::string middle = std::string(31, 'm') + "\n";
  // The limit is 20, half for each end. The long text has 54 bytes: the first 10 are the head
  // line, and the last 10 begin with the newline after yy, so the kept part starts one byte later,
  // at last-one. Left out are 32 + 3 = 35 bytes, the number after the marker.
  const struct {
    const char* what;
    std::string text;
    bool cut;
    std::string kept;
  } cases[] = {
      {"within the limit", "head-1234\nrest\n", false, "head-1234\nrest\n"},
      {"over it, cut from the newest part's first line start",
       "head-1234\n" + middle + "yy\nlast-one\n", true,
       "head-1234\n" + std::string(kLogCutMarker) + "35 bytes.]\nlast-one\n"},
  };
  std::filesystem::create_directories(folder);
  const auto folder_fd = platform::open_dir(folder);
  ASSERT_TRUE(folder_fd);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(folder / "a.log", c.text);
    const auto cut = cut_run_log(folder_fd->get(), "a.log", 20);
    ASSERT_TRUE(cut) << cut.error();
    EXPECT_EQ(*cut, c.cut);
    EXPECT_EQ(test::read_file(folder / "a.log"), c.kept);
    if (c.cut) {
      EXPECT_EQ(test::mode_of(folder / "a.log"), 0600U);
    }
    const auto fd = platform::open_beneath(folder_fd->get(), "a.log", O_RDONLY);
    ASSERT_TRUE(fd);
    // With the marker the cut file is still over 20 bytes, yet it is read back whole and reported
    // as cut, so a log is not cut twice.
    const auto read = read_log_at(fd->get(), 0, false, {}, 20);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->cut, c.cut);
    EXPECT_EQ(text_of(read->text), c.kept);
  }
}

// The newest logs stay within the count and the total, oldest first out; a live run's log is
// never cut or removed, and a log of no run in the history goes.
TEST_F(RunLogs, TrimKeepsTheNewestLogsOfRunsInTheHistory) {
  // The limits are bytes per run, number of logs and total bytes. By total, run 4 takes 300 of
  // 320; run 3 with 40 would make 340 and goes, and run 2 goes too although its 10 bytes would
  // fit.
  const struct {
    const char* what;
    RunLogLimits limits;
    std::set<int> kept;
    bool newest_cut;
  } cases[] = {
      {"by count", {1000, 2, 1 << 20}, {1, 3, 4}, false},
      {"by total, every older one out", {1000, 100, 320}, {1, 4}, false},
      {"cut per run", {200, 100, 1 << 20}, {1, 2, 3, 4}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // add_run and prepare_run_log find their folder through the environment, so each case gets a
    // history of its own.
    TempDir state_dir;
    EnvGuard state_env("XDG_STATE_HOME", state_dir.path().string());
    const std::filesystem::path logs = state_dir / "pondrel" / "runs";
    // Oldest first; the first has not ended.
    const std::vector<std::string> ids = {add_run("/w", false), add_run("/w"), add_run("/w"),
                                          add_run("/w")};
    const std::vector<std::string> texts = {std::string(300, 'a'), std::string(10, 'b'),
                                            std::string(40, 'c'), std::string(300, 'd')};
    for (std::size_t i = 0; i < ids.size(); ++i) {
      ASSERT_TRUE(prepare_run_log(ids[i]));
      test::write_file(logs / (ids[i] + ".log"), texts[i]);
    }
    // This name has the form of a run id that the history does not hold, so the file goes;
    // notes.txt is not named like a log and is left alone.
    test::write_file(logs / "00000000000000ff.log", "of a run long gone");
    test::write_file(logs / "notes.txt", "not a log");

    trim_run_logs(c.limits);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(std::filesystem::exists(logs / (ids[i] + ".log")),
                c.kept.contains(static_cast<int>(i) + 1))
          << i + 1;
    }
    EXPECT_FALSE(std::filesystem::exists(logs / "00000000000000ff.log"));
    EXPECT_TRUE(std::filesystem::exists(logs / "notes.txt"));
    EXPECT_EQ(test::read_file(logs / (ids[0] + ".log")), texts[0]);
    if (c.newest_cut) {
      EXPECT_EQ(test::read_file(logs / (ids[3] + ".log")).substr(0, 100 + kLogCutMarker.size()),
                std::string(100, 'd') + std::string(kLogCutMarker));
    }
  }
}

// Each read answers what was appended since the last; a line still being written comes as
// pending until it ends, and a sequence or character cut by the read's end waits for its rest.
TEST_F(RunLogs, ReadsFollowWhatIsAppended) {
  // The offset stays before a pending line: after the first step it points at tw, so the third
  // step answers twored whole. The half colour sequence is held back until then. The byte \xc3 is
  // half of é and shows nowhere before \xa9 arrives. With live false, the last line counts as
  // finished without a newline.
  const struct {
    const char* append;
    bool live;
    std::string text;
    std::string pending;
  } steps[] = {
      {"Script started on 2026-12-18 [COMMAND=\"x\"]\none\ntw", true, "one\n", "tw"},
      {"o\x1b[3", true, "", "two"},
      {"1mred\n", true, "twored\n", ""},
      {"\xc3", true, "", ""},
      {"\xa9 last", false, "\xc3\xa9 last", ""},
  };
  std::filesystem::create_directories(folder);
  const auto path = folder / "a.log";
  test::write_file(path, "");
  std::string written;
  std::uint64_t offset = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.append);
    written += step.append;
    test::write_file(path, written);
    const auto fd = platform::open_beneath(platform::open_dir(folder)->get(), "a.log", O_RDONLY);
    ASSERT_TRUE(fd);
    const auto read = read_log_at(fd->get(), offset, step.live, {});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(text_of(read->text), step.text);
    EXPECT_EQ(text_of(read->pending), step.pending);
    EXPECT_EQ(read->size, written.size());
    offset = read->offset;
  }
  EXPECT_EQ(offset, written.size());

  const auto fd = platform::open_beneath(platform::open_dir(folder)->get(), "a.log", O_RDONLY);
  ASSERT_TRUE(fd);
  // An offset past the end starts over from the beginning instead of answering nothing.
  const auto past = read_log_at(fd->get(), written.size() + 10, false, {});
  ASSERT_TRUE(past);
  EXPECT_EQ(text_of(past->text), "one\ntwored\n\xc3\xa9 last");
  EXPECT_LT(past->from, written.size());

  // A line longer than a read comes in parts, never split inside a character.
  test::write_file(path,
                   "ab\xc3\xa9"
                   "cd\nef");
  const auto long_line =
      platform::open_beneath(platform::open_dir(folder)->get(), "a.log", O_RDONLY);
  ASSERT_TRUE(long_line);
  std::string whole;
  offset = 0;
  // The file has 9 bytes and a read takes at most 3. The first three are a, b and half of é, so
  // that part has to end after b. The bound of ten ends the loop should the offset stop moving.
  for (int reads = 0; reads < 10 && offset < 9; ++reads) {
    const auto part = read_log_at(long_line->get(), offset, false, {}, RunLogLimits{}.per_run, 3);
    ASSERT_TRUE(part);
    whole += text_of(part->text);
    offset = part->offset;
  }
  EXPECT_EQ(whole,
            "ab\xc3\xa9"
            "cd\nef");
}

// What the run printed of its hidden values is masked: those it started with, and those of its
// launch file.
TEST_F(RunLogs, TheCommandMasksHiddenValuesAndSaysWhenNothingWasKept) {
  const std::string workspace = (work / "ws").string();
  std::filesystem::create_directories(launch_dir(workspace, false));
  test::write_file(launch_file_path(workspace, "dev", false),
                   "agent claude\n# @hidden\nenv TOKEN=s3cret\n");
  const std::string id = add_run(workspace);
  // OLD stands in this list alone and TOKEN in the launch file alone, so the expected output needs
  // both sources. SEEN is not flagged hidden and stays readable.
  remember_hidden_values(id, {EnvVar{"OLD", "m3mory", true}, EnvVar{"SEEN", "shown", false}});
  const auto log = prepare_run_log(id);
  ASSERT_TRUE(log);
  test::write_file(*log, "token s3cret, old m3mory, shown\n");
  const auto read = read_run_log(id, 0);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->kept);
  EXPECT_FALSE(read->live);
  EXPECT_EQ(text_of(read->text), "token (hidden), old (hidden), shown\n");

  // A run without a log is a valid answer with kept false, while a malformed id is an error.
  const auto none = read_run_log(add_run(workspace), 0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->kept);
  EXPECT_FALSE(read_run_log("../../etc/passwd", 0));
  EXPECT_FALSE(open_run_log(add_run(workspace)));
}

}  // namespace
}  // namespace pondrel
