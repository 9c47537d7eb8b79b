/*
 * Runs real child programs through run_process and start_process and checks what comes back: both
 * outputs, the exit code or signal, limits, stop requests and start failures. The small helpers
 * build one-setting options and unwrap a result, so that a test body holds the script and what it
 * should lead to. Signal handling, PATH and the current folder belong to the whole test process,
 * so the tests that change them set them back at their end or through a guard object. The last
 * test gives find_program a small folder tree in which each wrong choice leads to a different
 * path.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/stub_programs.h"
#include "support/temp_dir.h"

namespace pondrel::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A run that could not start counts as a test failure here and gives an empty result, so the
// caller's own checks still go ahead without reading a missing value.
ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                  const RunOptions& options = {}) {
  auto result = run_process(program, args, options);
  // The message is built only when the check fails, so error() is not asked of a result that holds
  // a value.
  EXPECT_TRUE(result.has_value()) << result.error();
  return result.value_or(ProcessResult{});
}

RunOptions in_folder(const std::filesystem::path& folder) {
  RunOptions options;
  options.working_dir = folder;
  return options;
}

RunOptions limited_to(std::chrono::milliseconds limit) {
  RunOptions options;
  options.time_limit = limit;
  return options;
}

TEST(RunProcess, CapturesBothOutputsAndHowTheProgramEnded) {
  // In each row exactly one of exit_code and signal is set, since a program either exits or is
  // ended by a signal.
  struct Case {
    const char* script;
    std::optional<int> exit_code;
    std::optional<int> signal;
    const char* out;
    const char* err;
  };
  // The doubled backslashes leave the escapes for the shell's printf to turn into bytes. The last
  // row writes 0xFF 0xFE, which is not valid UTF-8, so output has to come back as raw bytes; the
  // third shows that output written before a kill is kept.
  const Case cases[] = {
      {"printf out; printf err >&2", 0, std::nullopt, "out", "err"},
      {"printf 'a\\nb'; exit 3", 3, std::nullopt, "a\nb", ""},
      {"printf partial; kill -KILL $$", std::nullopt, SIGKILL, "partial", ""},
      {"printf '\\377\\376' >&2; exit 1", 1, std::nullopt, "", "\xff\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ProcessResult result = run("sh", {"-c", c.script});
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(RunProcess, PassesArgumentsUnchangedWithoutAShell) {
  const std::vector<std::string> words = {"a b", "$HOME", "", "'\"\\", "*", "ünï", "-n"};
  // printf repeats its format until the arguments run out, so each word comes out followed by a
  // bar, and the empty word shows as two bars in a row. The word -n comes after the format and is
  // therefore plain data.
  std::vector<std::string> args = {"%s|"};
  args.insert(args.end(), words.begin(), words.end());
  const ProcessResult result = run("printf", args);
  EXPECT_EQ(result.out, "a b|$HOME||'\"\\|*|ünï|-n|");
}

TEST(RunProcess, StandardInputIsEmpty) {
  // cat copies its input until end of file, so it ends by itself only if the child's input is at
  // its end from the start.
  const ProcessResult result = run("cat", {});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
}

TEST(RunProcess, StartsInTheWorkingFolderWhenGiven) {
  TempDir dir;
  // pwd -P prints the path with symbolic links resolved, so the expected path goes through
  // canonical too; the temporary folder may itself lie behind a link.
  const ProcessResult result = run("pwd", {"-P"}, in_folder(dir.path()));
  EXPECT_EQ(result.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(RunProcess, FailsWithTheSystemTextWhenTheProgramCannotStart) {
  TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\n");
  // In the last row the program exists and the working folder does not, so the error is about the
  // folder. The numbers are the errno values EACCES (13) and ENOENT (2).
  const struct {
    std::string program;
    RunOptions options;
    std::string error;
  } cases[] = {
      {"pondrel-no-such-program",
       {},
       "Program \"pondrel-no-such-program\" not found in any absolute folder of PATH"},
      {(dir / "not-executable").string(), {}, "Permission denied (os error 13)"},
      {"true", in_folder(dir / "missing"), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Called directly, because the run helper would report the expected failure as a failed test.
    const auto result = run_process(c.program, {}, c.options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

// A parent that read standard output to its end first would wait for a child that is itself stuck
// writing to a full error pipe, and neither would go on.
TEST(RunProcess, DrainsBothPipesSoAFullOneNeverBlocksTheChild) {
  // Far beyond a pipe's buffer on either output, the error output first.
  const ProcessResult result =
      run("sh", {"-c", "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; echo done >&2"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.size(), 2000000u);
  // The 5 bytes beyond 3000000 are "done" and its line break, written last, so they also show that
  // the script reached its end.
  EXPECT_EQ(result.err.size(), 3000005u);
}

TEST(RunProcess, KillsAProgramThatOutlivesItsTimeLimit) {
  // A program whose own child holds the pipes open, and one that closes its outputs and lingers.
  const char* scripts[] = {"printf started; sleep 30", "exec >/dev/null 2>&1; sleep 30"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const auto start = std::chrono::steady_clock::now();
    // Waiting for the pipes to close would take 30 s with the first script, while with the second
    // they close at once and only the wait for the program itself is left to be limited.
    const ProcessResult result = run("sh", {"-c", script}, limited_to(300ms));
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_FALSE(result.succeeded());
    // Well short of the 30 s the program would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  }
  // A further run of the first script checks that what was printed before the kill is not lost.
  const ProcessResult partial = run("sh", {"-c", scripts[0]}, limited_to(300ms));
  EXPECT_EQ(partial.out, "started");
}

// Ending a run early (too much output, a stop request) kills the program with its group.
TEST(RunProcess, OutputLimitAndStopRequestsEndTheRun) {
  RunOptions chatty;
  chatty.output_limit = 1000;
  for (const char* script : {"yes", "yes >&2"}) {
    SCOPED_TRACE(script);
    const ProcessResult result = run("sh", {"-c", script}, chatty);
    EXPECT_TRUE(result.output_overflow);
    EXPECT_EQ(result.signal, SIGKILL);
    // Each script fills one output and leaves the other empty, so the sum serves both rows. What
    // is kept is cut at exactly the limit.
    EXPECT_EQ(result.out.size() + result.err.size(), 1000u);
  }
  const ProcessResult within = run("sh", {"-c", "echo ok"}, chatty);
  EXPECT_FALSE(within.output_overflow);
  EXPECT_EQ(within.out, "ok\n");

  // The stop comes once the program runs: the mark it leaves says so.
  TempDir dir;
  const std::string started = (dir / "started").string();
  for (const char* script : {"sleep 30", "exec >/dev/null 2>&1; sleep 30"}) {
    SCOPED_TRACE(script);
    // A mark left by the previous round would let the stopper ask for the stop before this round's
    // program runs.
    std::filesystem::remove(started);
    std::stop_source source;
    RunOptions stoppable;
    stoppable.stop = source.get_token();
    // run blocks until the program ends, so the stop has to come from another thread. It uses
    // started and source by reference and is joined before the round ends, while both still exist.
    std::thread stopper([&] {
      test::wait_for_file(started);
      source.request_stop();
    });
    const ProcessResult result =
        run("sh", {"-c", ": > " + test::shell_quote(started) + "; " + script}, stoppable);
    stopper.join();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.signal, SIGKILL);
  }
}

TEST(RunProcess, AProgramWithinItsTimeLimitEndsNormally) {
  const ProcessResult result = run("sh", {"-c", "echo ok"}, limited_to(10s));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "ok\n");
}

TEST(RunProcess, ChildStartsWithDefaultSignalHandling) {
  // Task-pool threads block signals and windowing code ignores SIGPIPE; neither may reach the
  // child, or it would shrug off signals meant to end it.
  sigset_t block;
  sigset_t old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  // A child inherits the blocked mask and the ignored signal through fork and exec unless they are
  // reset in between.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  struct sigaction ignore {};
  struct sigaction old_pipe {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);

  const int signals[] = {SIGTERM, SIGPIPE};
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    // If the signal were still blocked or ignored, the shell would live on to the sleep and then
    // exit normally, leaving signal empty.
    const ProcessResult result = run("sh", {"-c", "kill -" + std::to_string(sig) + " $$; sleep 2"});
    EXPECT_EQ(result.signal, sig);
  }

  sigaction(SIGPIPE, &old_pipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

TEST(StartProcess, LeavesNoZombieBehind) {
  TempDir dir;
  constexpr int count = 12;
  for (int i = 0; i < count; ++i) {
    const std::string pid_file = (dir / ("pid." + std::to_string(i))).string();
    // The pid is written under a .tmp name and then renamed, so the final name appears only with
    // its content in place. The wait below tests for existence alone and could otherwise read an
    // empty file.
    std::string script = "echo $$ > '";
    script += pid_file;
    script += ".tmp' && mv '";
    script += pid_file;
    script += ".tmp' '";
    script += pid_file;
    script += "'";
    ASSERT_TRUE(start_process("sh", {"-c", script}));
  }
  // A zombie still answers kill(pid, 0); a reaped child is gone.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // One deadline covers all the children together, so the waiting is bounded by about 20 s and not
  // by 20 s for each child.
  for (int i = 0; i < count; ++i) {
    const auto pid_file = dir / ("pid." + std::to_string(i));
    while (!std::filesystem::exists(pid_file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    const pid_t pid = std::stoi(test::read_file(pid_file));
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(::kill(pid, 0), -1) << "child " << pid << " was not reaped";
    // ESRCH says that no such process exists; EPERM would mean that the pid is still in use.
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST(StartProcess, ReportsAProgramThatCannotStart) {
  const auto started = start_process("pondrel-no-such-program", {});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(),
            "Program \"pondrel-no-such-program\" not found in any absolute folder of PATH");
}

// Moves the process into a folder while it lives.
class CurrentDir {
 public:
  explicit CurrentDir(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;
  ~CurrentDir() {
    std::error_code ec;
    // The overload with an error code does not throw when the folder cannot be entered, which
    // matters in a destructor.
    std::filesystem::current_path(before_, ec);
  }

 private:
  std::filesystem::path before_;
};

TEST(FindProgram, FindsTheFirstExecutableFileOnThePath) {
  TempDir dir;
  const auto first = dir / "first";
  const auto second = dir / "second";
  std::filesystem::create_directories(first / "tool-dir");
  test::write_file(first / "plain", "");
  for (const auto& file :
       {first / "both", second / "both", second / "plain", second / "tool-dir"}) {
    test::write_program(file, "#!/bin/sh\n");
  }
  // Empty and relative entries name the current folder, which holds programs too.
  const CurrentDir cwd(first);
  test::write_program(first / "here", "#!/bin/sh\n");
  // The first entry is empty and the next two are relative. The expected paths are absolute, so a
  // relative hit through one of these would not compare equal.
  test::EnvGuard path("PATH", ":.:tool-dir:" + first.string() + "/:" + second.string());

  // A name with a slash is taken as a path and not looked up in PATH, but it must still be
  // executable: the full path of first/plain gives nothing.
  const struct {
    std::string name;
    std::optional<std::filesystem::path> found;
  } cases[] = {
      {"both", first / "both"},
      {"plain", second / "plain"},        // not executable in the first folder
      {"tool-dir", second / "tool-dir"},  // a folder of that name does not count
      {"absent", std::nullopt},
      {(second / "both").string(), second / "both"},
      {(first / "plain").string(), std::nullopt},
      {"here", first / "here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_program(c.name), c.found);
  }
}

}  // namespace
}  // namespace pondrel::platform
