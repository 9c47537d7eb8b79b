/*
 * Checks the run history, first as plain text and then as a file. Small builders turn fixed
 * records into history lines, and table cases join those into texts that are trimmed, merged or
 * read for progress. The lines of one run belong together by its id, and since the built starts
 * share one time, their place in the text decides which run is newer. The fixture tests point
 * XDG_STATE_HOME at a temporary folder and go through recording, listing and reading texts on real
 * files. The last test runs the generated shell functions in bash and decodes what they append.
 */
#include "run/run_history.h"

#include <gtest/gtest.h>

#include <expected>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/file_modes.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using test::EnvGuard;
using test::TempDir;

// Each record gets the same time and no launch text; tests change single fields afterwards where a
// case needs it.
RunRecord start(const std::string& id, const std::string& workspace = "/w") {
  RunRecord record;
  record.id = id;
  record.kind = "run";
  record.time = 100;
  record.workspace = workspace;
  record.launch = "dev";
  record.scope = "local";
  return record;
}

// The result is a whole line with its newline, so tests join lines with plus and use substr to get
// one still being written.
std::string start_line(const std::string& id, const std::string& workspace = "/w") {
  return run_record_line(start(id, workspace));
}

// The end time is fixed at 200, which the merge test expects back as end_time.
std::string end_line(const std::string& id, std::uint32_t exit,
                     const std::string& outcome = "exited") {
  return run_end_line(RunEnd{id, exit, 200, outcome});
}

// Sixteen hex digits from a small number.
std::string id(int n) {
  // Sixteen digits and the terminating null: id(10) gives 000000000000000a.
  char text[17];
  (void)std::snprintf(text, sizeof text, "%016x", n);
  return text;
}

std::vector<std::string> ids_of(const std::vector<RunEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const RunEntry& entry : entries) {
    ids.push_back(entry.run.id);
  }
  return ids;
}

// The limit counts runs, not lines. In the second case a, b and third are three runs and keep is
// 2, so a goes, and a_end with it although it stands after b. In the last case both copies of a
// stay beside b, because they share one id. Lines that stay come back byte for byte, in their old
// order.
TEST(RunHistory, TrimKeepsTheNewestRunsWithTheirEndsAndDropsDamagedLines) {
  const std::string a = start_line(id(1));
  const std::string b = start_line(id(2));
  const std::string third = start_line(id(3));
  const std::string a_end = end_line(id(1), 0);
  const std::string third_end = end_line(id(3), 3);
  const struct {
    const char* what;
    std::string text;
    std::size_t keep;
    std::string expected;
  } cases[] = {
      {"within the limit: unchanged", a + a_end + b, 3, a + a_end + b},
      {"the oldest run goes with its end", a + b + a_end + third + third_end, 2,
       b + third + third_end},
      {"an end whose start is gone goes", end_line(id(9), 1) + b, 5, b},
      {"damaged lines go",
       "{not json\n" + a + "\n" +
           R"({"id":"x"})"
           "\n" +
           b,
       5, a + b},
      {"an unknown kind or a bad id goes",
       R"({"id":"0000000000000004","kind":"party","time":1,"workspace":"/w","scope":""})"
       "\n" +
           start_line("../../etc") + a,
       5, a},
      {"a line still being written goes", a + b.substr(0, 10), 5, a},
      {"a repeated start counts once", a + a + b, 2, a + a + b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trim_run_history(c.text, c.keep), c.expected);
  }
}

// All starts carry time 100, so newest first follows from the order of the lines. id(3) belongs to
// /other and is left out. The garbage and the line one byte over kMaxHistoryLine are skipped
// without losing their neighbours. Now is 100 as well, so id(4), which has no end line, is within
// the grace period and running.
TEST(RunHistory, MergeGivesTheWorkspacesRunsNewestFirstWithHowTheyEnded) {
  const std::string text = start_line(id(1)) + start_line(id(2)) + start_line(id(3), "/other") +
                           end_line(id(1), 0) + start_line(id(4)) + end_line(id(2), 3) +
                           "garbage\n" + start_line(id(5)) + start_line(id(6)) +
                           end_line(id(5), 1, "refused") + end_line(id(6), 0, "unstarted") +
                           std::string(kMaxHistoryLine + 1, 'x') + "\n" + end_line(id(2), 0);
  const auto entries = merge_run_history(text, "/w", 100);
  EXPECT_EQ(ids_of(entries), (std::vector{id(6), id(5), id(4), id(2), id(1)}));
  // id(2) has two end lines, status 3 and later status 0, and the first one counts. id(5) and
  // id(6) show no exit status although their end lines hold 1 and 0.
  const struct {
    std::string id;
    const char* state;
    std::optional<std::uint32_t> exit;
  } expected[] = {
      {id(6), "unstarted", std::nullopt},
      {id(5), "refused", std::nullopt},
      {id(4), "running", std::nullopt},
      {id(2), "failed", 3},
      {id(1), "ended", 0},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(entries[i].state, expected[i].state);
    EXPECT_EQ(entries[i].exit_status, expected[i].exit);
    EXPECT_EQ(entries[i].end_time,
              entries[i].state == "running" ? std::nullopt : std::optional<std::uint32_t>(200));
  }
}

// The desktop's notice names the launch and how it ended; a clean or a run not ended has none.
TEST(RunHistory, AnEndedRunOfALaunchHasItsNotice) {
  RunRecord rebuild = start(id(7));
  rebuild.launch = "web";
  rebuild.scope = "shared";
  rebuild.rebuild = true;
  rebuild.terminal = "xterm";
  RunRecord clean = start(id(8));
  clean.kind = "clean";
  clean.launch.clear();
  clean.scope.clear();
  // Of these states ended, failed and lost give a notice. A lost run has no exit status, and the
  // title says so instead of passing it off as a success.
  const struct {
    RunRecord run;
    const char* state;
    std::optional<std::uint32_t> exit;
    std::optional<RunNotice> notice;
  } cases[] = {
      {start(id(1)), "ended", 0, RunNotice{"dev ended", "Run dev (local)"}},
      {rebuild, "failed", 3,
       RunNotice{"web failed with status 3", "Rebuild web (shared) in xterm"}},
      {start(id(1)), "lost", std::nullopt, RunNotice{"dev ended – no status", "Run dev (local)"}},
      {start(id(1)), "running", std::nullopt, std::nullopt},
      {start(id(1)), "refused", std::nullopt, std::nullopt},
      {start(id(1)), "unstarted", std::nullopt, std::nullopt},
      {clean, "ended", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.run.kind) + " " + c.state);
    EXPECT_EQ(run_end_notice(RunEntry{c.run, c.state, c.exit, std::nullopt, std::nullopt, false}),
              c.notice);
  }
  // The listing carries it.
  const auto entries = merge_run_history(start_line(id(1)) + end_line(id(1), 2), "/w", 100);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].end_notice, (RunNotice{"dev failed with status 2", "Run dev (local)"}));
}

std::string started_line(const std::string& id) {
  return Json(RunStarted{id, 150}).dump() + "\n";
}

// A launch's run is only running once its script said the launcher started; a terminal that
// never ran the script says nothing, and after a grace period the run counts as not started.
TEST(RunHistory, ARunWithoutWordFromItsScriptIsNotStartedAfterTheGracePeriod) {
  // The first second past the grace period. The limit itself still counts as within it: the first
  // case asks at exactly 100 + kRunStartGraceSeconds and expects running.
  const std::uint32_t late = 100 + kRunStartGraceSeconds + 1;
  RunRecord clean = start(id(3));
  clean.kind = "clean";
  clean.scope = "";
  // With an empty live map the lines and the clock decide. With an entry for the run, a free lock
  // gives lost even at 101, one second after the start, but an end line wins over a held lock.
  const struct {
    const char* what;
    std::string text;
    std::uint32_t now;
    const char* state;
    // Initialized for GCC's missing-field-initializers: most cases leave it out.
    RunLivenessMap live = {};  // NOLINT(readability-redundant-member-init)
  } cases[] = {
      {"opening, within the grace period", start_line(id(1)), 100 + kRunStartGraceSeconds,
       "running"},
      // Its lock says more than the grace period: held, it runs; free after it was taken, the
      // script died without a word.
      {"locked, checks not passed yet",
       start_line(id(1)),
       late,
       "running",
       {{id(1), RunLiveness::live}}},
      {"lock free again",
       start_line(id(1)) + started_line(id(1)),
       late,
       "lost",
       {{id(1), RunLiveness::gone}}},
      {"lock free again within the grace period",
       start_line(id(1)),
       101,
       "lost",
       {{id(1), RunLiveness::gone}}},
      {"lock never taken", start_line(id(1)), late, "unstarted", {{id(1), RunLiveness::waiting}}},
      {"ended while locked",
       start_line(id(1)) + started_line(id(1)) + end_line(id(1), 0),
       late,
       "ended",
       {{id(1), RunLiveness::live}}},
      {"found lost before", start_line(id(1)) + end_line(id(1), 0, "lost"), late, "lost"},
      {"no word after it", start_line(id(1)), late, "unstarted"},
      {"started, however long ago", start_line(id(1)) + started_line(id(1)), late, "running"},
      {"started and ended", start_line(id(1)) + started_line(id(1)) + end_line(id(1), 0), late,
       "ended"},
      {"refused without starting", start_line(id(1)) + end_line(id(1), 1, "refused"), late,
       "refused"},
      {"a clean is the app's own", run_record_line(clean), late, "running"},
      {"a clock set back", start_line(id(1)), 50, "running"},
  };
  // In the last case now is 50 and the start is 100. In unsigned 32-bit arithmetic 50 - 100 wraps
  // to 4294967246, which would look far past the grace period, so a start in the future has to
  // count as recent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto entries = merge_run_history(c.text, "/w", c.now, c.live);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].state, c.state);
  }
  // Two runs give two entries, and the started line with a malformed id adds none. An unstarted
  // end marks the run as ended but not as started.
  const auto progress = run_progress(start_line(id(1)) + started_line(id(1)) + start_line(id(2)) +
                                     end_line(id(2), 0, "unstarted") + started_line("not-an-id"));
  EXPECT_EQ(progress.size(), 2U);
  EXPECT_TRUE(progress.at(id(1)).started);
  EXPECT_FALSE(progress.at(id(1)).ended);
  EXPECT_FALSE(progress.at(id(2)).started);
  EXPECT_TRUE(progress.at(id(2)).ended);
}

// A `# @hidden` line masks the value of the variable on the line after it, for `env` and for the
// short form `e`, and leaves the name readable. PLAIN has no such line before it and is kept.
TEST(RunHistory, StoredLaunchTextHasHiddenValuesMaskedAndLongTextsCut) {
  RunRecord record = new_run_record("run", "/w", std::string(kMaxStoredText + 5, 'c'));
  EXPECT_EQ(record.id.size(), 16U);
  EXPECT_EQ(record.command.size(), kMaxStoredText);
  EXPECT_TRUE(record.command_cut);

  set_run_text(record,
               "agent claude\n# @hidden\nenv API_TOKEN=s3cret\nenv PLAIN=shown\n"
               "# @hidden\ne OTHER=also-secret\n");
  EXPECT_EQ(record.text,
            "agent claude\n# @hidden\nenv API_TOKEN=(hidden)\nenv PLAIN=shown\n"
            "# @hidden\ne OTHER=(hidden)\n");
  EXPECT_FALSE(record.text_cut);
  EXPECT_EQ(run_record_line(record).find("secret"), std::string::npos);

  // Cut on a character's boundary: "é" is two bytes and the limit falls between them.
  set_run_text(record, "# " + std::string(kMaxStoredText - 3, 'a') + "é\n");
  // The two bytes of "# " and kMaxStoredText - 3 letters make kMaxStoredText - 1 bytes. Half of é
  // would still fit, so it is dropped whole and the text ends one byte short of the limit.
  EXPECT_TRUE(record.text_cut);
  EXPECT_EQ(record.text.size(), kMaxStoredText - 1);
}

// Members are built in declaration order, so state has to come before the two that use its path.
// GoogleTest makes a new fixture for each test, and no history carries over.
class RunHistoryFile : public ::testing::Test {
 protected:
  TempDir state;
  EnvGuard state_env{"XDG_STATE_HOME", state.path().string()};
  std::filesystem::path file = state / "pondrel/runs.jsonl";
};

// An empty or relative XDG_STATE_HOME counts as unset, as the XDG base directory rules ask, and
// the path is then built from HOME. The guard in the loop replaces the fixture's value for one
// round.
TEST_F(RunHistoryFile, LivesInTheStateFolderOrBelowHome) {
  EXPECT_EQ(run_history_path(), file);
  const TempDir home;
  const EnvGuard home_env("HOME", home.path().string());
  for (const char* value : {"", "relative/state"}) {
    SCOPED_TRACE(value);
    const EnvGuard ignored("XDG_STATE_HOME", value);
    EXPECT_EQ(run_history_path(), home / ".local/state/pondrel/runs.jsonl");
  }
}

TEST_F(RunHistoryFile, IsTheOwnersAloneAndKeepsTheNewestRuns) {
  // With a umask of 0 nothing is taken off the modes, so the 0700 and 0600 below come from what
  // the code itself asks for.
  const test::UmaskGuard umask(0);
  const auto record = [] {
    RunRecord r = new_run_record("run", "/w", "cmd");
    r.scope = "local";
    return r;
  };
  const RunRecord oldest = record();
  // This also creates the folder; the ofstream below can create a file but no directory.
  ASSERT_TRUE(record_run_start(oldest));
  // The runs between go straight into the file: each start rereads it whole, and under the
  // sanitizers 500 of them took a minute.
  {
    std::ofstream out(file, std::ios::app);
    for (int i = 1; i <= static_cast<int>(kKeptRuns); ++i) {
      out << start_line(id(i));
    }
  }
  const RunRecord newest = record();
  ASSERT_TRUE(record_run_start(newest));
  ASSERT_TRUE(record_run_end(newest.id, 3, "exited"));
  EXPECT_EQ(test::mode_of(state / "pondrel"), 0700U);
  EXPECT_EQ(test::mode_of(file), 0600U);

  // With oldest, the lines written directly and newest, kKeptRuns + 2 runs were started. The first
  // two, oldest and id(1), have gone, which leaves id(2) at the end of the list.
  const auto runs = list_runs("/w");
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_EQ(runs->size(), kKeptRuns);
  EXPECT_EQ(runs->front().run.id, newest.id);
  EXPECT_EQ(runs->front().state, "failed");
  EXPECT_EQ(runs->back().run.id, id(2));
  EXPECT_EQ(list_runs("/elsewhere")->size(), 0U);
}

TEST_F(RunHistoryFile, ALinkedFolderOrFileIsRefusedAndNothingIsWrittenThrough) {
  const TempDir elsewhere;
  const struct {
    const char* what;
    std::filesystem::path link;
    std::filesystem::path target;
  } cases[] = {
      {"folder", state / "pondrel", elsewhere.path()},
      {"file", file, elsewhere / "runs.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all deletes a link itself and not what it points to, so each round starts without the
    // folder while elsewhere survives.
    std::filesystem::remove_all(state / "pondrel");
    if (c.link == file) {
      std::filesystem::create_directories(state / "pondrel");
    }
    // The target is a valid history, so a link that was followed would show up as a listed run or
    // as a second line.
    test::write_file(elsewhere / "runs.jsonl", start_line(id(1)));
    std::filesystem::create_symlink(c.target, c.link);
    EXPECT_FALSE(record_run_start(start(id(2))));
    EXPECT_FALSE(list_runs("/w"));
    EXPECT_EQ(test::read_file(elsewhere / "runs.jsonl"), start_line(id(1)));
  }
}

TEST_F(RunHistoryFile, NoFileListsNothingAndABigFileIsReadFromItsEnd) {
  // A missing file is a success with an empty list, unlike the refused link, which is an error.
  ASSERT_TRUE(list_runs("/w"));
  EXPECT_TRUE(list_runs("/w")->empty());
  std::filesystem::create_directories(state / "pondrel");
  // A flood at the front is past what is read; the records after it still list.
  test::write_file(file, start_line(id(1)) + std::string(kMaxHistoryRead, 'x') + "\n" +
                             start_line(id(2)) + end_line(id(2), 0));
  const auto runs = list_runs("/w");
  ASSERT_TRUE(runs) << runs.error();
  // id(1) is a valid record, but it lies more than kMaxHistoryRead bytes before the end and is not
  // reached.
  EXPECT_EQ(ids_of(*runs), std::vector{id(2)});
  EXPECT_EQ(runs->front().state, "ended");
}

// A page is the newest runs of the workspace; "more" says whether older ones exist. The file is
// read from its end in blocks, so lines longer than a block and damaged lines are read across.
TEST_F(RunHistoryFile, APageHoldsTheNewestRunsAndSaysWhetherThereAreMore) {
  std::filesystem::create_directories(state / "pondrel");
  // Run n ends with status n, so the loop below can work out the expected status from the id, read
  // as hex.
  const auto runs = [](int from, int to, const std::string& workspace = "/w") {
    std::string text;
    for (int n = from; n <= to; ++n) {
      text += start_line(id(n), workspace) + end_line(id(n), static_cast<std::uint32_t>(n));
    }
    return text;
  };
  // It gets no end line, hence the exception for its exit status below. Its id is above those that
  // runs makes here.
  RunRecord long_text = start(id(0x100000));
  long_text.text = std::string(std::size_t{100} * 1024, 'x');  // over a block of the read
  const std::string overlong = std::string(kMaxHistoryLine + 1, 'y') + "\n";
  const auto newest = [](int from, int to) {
    std::vector<std::string> ids;
    for (int n = to; n >= from; --n) {
      ids.push_back(id(n));
    }
    return ids;
  };
  // The more flag speaks of the same workspace: older runs of /other do not set it, and a limit of
  // 0 lists nothing but still sets it. A limit of 5000 is held to kMaxRunPage, so of kMaxRunPage +
  // 1 runs number 1 is left out and more is true.
  const struct {
    const char* what;
    std::string text;
    std::uint32_t limit;
    std::vector<std::string> ids;
    bool more;
  } cases[] = {
      {"exactly the limit", runs(1, 3), 3, newest(1, 3), false},
      {"one more than the limit", runs(1, 4), 3, newest(2, 4), true},
      {"older runs of other workspaces only", runs(1, 2, "/other") + runs(3, 5), 3, newest(3, 5),
       false},
      {"none asked", runs(1, 2), 0, {}, true},
      {"damaged lines and a line still being written",
       "garbage\n" + runs(1, 1) + overlong + "{\"id\":\n" + runs(2, 2) +
           start_line(id(3)).substr(0, 20),
       5, newest(1, 2), false},
      {"a line longer than a block",
       runs(1, 1) + run_record_line(long_text) + runs(2, 2),
       2,
       {id(2), long_text.id},
       true},
      {"an overlong line first", overlong + runs(1, 2), 5, newest(1, 2), false},
      {"at most a thousand", runs(1, static_cast<int>(kMaxRunPage) + 1), 5000,
       newest(2, static_cast<int>(kMaxRunPage) + 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(file, c.text);
    const auto page = list_run_page("/w", c.limit);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(ids_of(page->runs), c.ids);
    EXPECT_EQ(page->more, c.more);
    // Each run with how it ended, from the lines after its start.
    for (const RunEntry& entry : page->runs) {
      const auto exit = entry.run.id == long_text.id
                            ? std::nullopt
                            : std::optional(std::stoul(entry.run.id, nullptr, 16));
      EXPECT_EQ(entry.exit_status, exit);
    }
  }
  test::write_file(file, runs(1, 1) + run_record_line(long_text));
  EXPECT_TRUE(list_run_page("/w", 5)->runs.front().has_text);
}

// The list leaves the launch texts out and says which runs have one; read_run_text answers a
// run's text as kept.
TEST_F(RunHistoryFile, TheListLeavesLaunchTextsOutAndEachIsReadAlone) {
  std::filesystem::create_directories(state / "pondrel");
  RunRecord with_text = start(id(1));
  set_run_text(with_text, "agent claude\n# @hidden\nenv TOKEN=s3cret\n");
  // The other's text names the first run's id: only a start record of that id answers.
  RunRecord naming = start(id(2));
  set_run_text(naming, "# after " + id(1) + "\n");
  test::write_file(file, run_record_line(with_text) + run_record_line(naming) + start_line(id(3)));

  const auto runs = list_runs("/w");
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_EQ(ids_of(*runs), (std::vector{id(3), id(2), id(1)}));
  const bool has_text[] = {false, true, true};
  for (std::size_t i = 0; i < runs->size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*runs)[i].has_text, has_text[i]);
    EXPECT_EQ((*runs)[i].run.text, "");
  }

  // A known run without a text answers with an empty string, not an error. A well-formed id that
  // the history lacks and a string that is no id at all fail with different messages.
  const struct {
    std::string id;
    std::expected<std::string, std::string> text;
  } cases[] = {
      {id(1), "agent claude\n# @hidden\nenv TOKEN=(hidden)\n"},
      {id(2), "# after " + id(1) + "\n"},
      {id(3), ""},
      {id(4), std::unexpected("The run is no longer in the history")},
      {"../runs", std::unexpected("Not a run: ../runs")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(read_run_text(c.id), c.text);
  }
}

// The terminal script's end record: whatever the path holds, the line is the id, the status and
// the time, and the file it creates is the owner's alone.
TEST_F(RunHistoryFile, TheScriptsEndLineHoldsOnlyNumbersAndTheId) {
  const TempDir odd;
  // The path holds a quote, a command substitution, backticks and double quotes. Unless
  // run_end_shell quotes it, bash would run touch or look for another folder.
  const std::filesystem::path history = odd / "it's $(touch pwned) `x` \"q\"/runs.jsonl";
  std::filesystem::create_directories(history.parent_path());
  const test::UmaskGuard umask(0);
  for (const auto& [status, outcome] : std::vector<std::pair<std::uint32_t, std::string>>{
           {0, "exited"}, {3, "exited"}, {1, "refused"}}) {
    SCOPED_TRACE(status);
    // run_end_shell returns shell text that defines both functions, and the lines added here call
    // them. Each round appends to the same file.
    const std::string script = run_end_shell(id(7), history) + "pondrel_run_ended " +
                               std::to_string(status) + " " + outcome + "\npondrel_run_started\n";
    const auto ran = platform::run_process("bash", {"-c", script});
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->exit_code, 0);
  }
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(history.parent_path() / "pwned"));
  EXPECT_EQ(test::mode_of(history), 0600U);
  const std::string text = test::read_file(history);
  std::vector<RunEnd> ends;
  std::size_t started_lines = 0;
  std::size_t from = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', from)) {
    const std::string_view line = std::string_view(text).substr(from, nl - from);
    // The started form is tried first. An end line has to fail here, for lack of a started time,
    // to reach the RunEnd decoding below.
    if (auto started = decode_json_text<RunStarted>(line)) {
      EXPECT_EQ(started->id, id(7));
      EXPECT_GT(started->started, 1'600'000'000U);
      ++started_lines;
      // from has to move on before continue, or the next find would return the same newline
      // forever.
      from = nl + 1;
      continue;
    }
    auto end = decode_json_text<RunEnd>(line);
    ASSERT_TRUE(end) << end.error();
    EXPECT_GT(end->end, 1'600'000'000U);
    // The time comes from the script's own clock, so it is checked against a lower bound and then
    // zeroed for the exact comparison.
    end->end = 0;
    ends.push_back(*end);
    from = nl + 1;
  }
  EXPECT_EQ(ends, (std::vector<RunEnd>{
                      {id(7), 0, 0, "exited"}, {id(7), 3, 0, "exited"}, {id(7), 1, 0, "refused"}}));
  EXPECT_EQ(started_lines, 3U);
}

}  // namespace
}  // namespace pondrel
