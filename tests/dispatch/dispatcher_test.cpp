/*
 * Drives a Dispatcher with small handlers to check how calls are decoded, run and answered, then
 * checks the app's real command table. Each row of a table binds a name and its arguments to a
 * handler and to a place to run: the caller's thread, the pool, the one serial worker or a watch.
 * Handlers leave their traces in globals, which the fixture clears before each test. Tests that
 * need a certain overlap force it with promises instead of sleeping, so the gate or the start
 * signal must be set before the command that uses it is sent.
 */
#include "dispatch/dispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/command_table.h"
#include "launch/launch_config.h"
#include "launch/launch_ref.h"
#include "platform/change_watch.h"
#include "support/dispatcher_call.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

// Zero after a refused call proves that the refusal came before the handler. It is atomic because
// echo_loud also runs on pool threads.
std::atomic<int> handler_runs{0};

std::expected<std::string, std::string> echo_loud(const std::string& text, const bool& loud) {
  ++handler_runs;
  return loud ? text + "!" : text;
}

std::expected<void, std::string> fail_always(const std::string& why) {
  ++handler_runs;
  return std::unexpected(why);
}

// Leaves by exception instead of an error value, so the dispatcher has to turn it into an answer.
std::expected<std::string, std::string> throws(const std::string&) {
  ++handler_runs;
  throw std::runtime_error("boom");
}

// Gives the id as text because answers travel as JSON, and the tests compare it with their own
// thread's id written the same way.
std::expected<std::string, std::string> thread_name() {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return id.str();
}

std::expected<void, std::string> nothing() {
  return {};
}

// Its row declares no argument: the state comes from the dispatcher, not from the caller's JSON.
std::expected<std::string, std::string> read_state(const AppState& state) {
  return state.initial_workspace();
}

// What the serial commands did, in the order they did it.
std::mutex serial_log_mutex;
// Written on the serial worker and read on the test's thread, so both sides hold serial_log_mutex.
std::vector<std::string> serial_log;
// Held shut by a test so that the first serial command is still running when the next arrives.
std::shared_future<void> serial_gate;

std::expected<void, std::string> record(const std::string& tag) {
  const std::lock_guard lock(serial_log_mutex);
  serial_log.push_back(tag);
  return {};
}

std::expected<void, std::string> record_after_gate(const std::string& tag) {
  // Waits before record takes the log's lock, so a closed gate never blocks a reader of the log.
  serial_gate.wait();
  return record(tag);
}

// Set by a test: the folder a watch waits on, and word that it waits.
std::filesystem::path watched_folder;
// Points at a promise on the test's stack. It must be set before "wait" is sent, and the promise
// must live until the handler has signalled it.
std::promise<void>* watch_started = nullptr;

// A watch that nothing changes: only the dispatcher's end stops it before its day is over.
std::expected<std::string, std::string> wait_on_folder() {
  const std::vector<std::filesystem::path> folders = {watched_folder};
  auto watch = platform::ChangeWatch::open(folders);
  if (!watch) {
    return std::unexpected(watch.error().text);
  }
  // Signals only once the watch is open. If opening fails, the handler returns early and the
  // signal never comes.
  watch_started->set_value();
  const auto outcome = watch->wait(std::chrono::steady_clock::now() + std::chrono::hours(24));
  // Only an end forced from outside answers "ended"; a change, a timeout or a failed wait answers
  // "other".
  return outcome && *outcome == platform::ChangeWatch::Outcome::ended ? "ended" : "other";
}

const std::vector<Command>& test_table() {
  // Built once and kept until the program exits, so it outlives the dispatcher of every test that
  // is given it.
  static const std::vector<Command> table = {
      make_command<echo_loud>("echo", Runs::sync, arg<std::string>("text"), arg<bool>("loud")),
      make_command<fail_always>("fail", Runs::sync, arg<std::string>("why")),
      make_command<throws>("throws", Runs::sync, arg<std::string>("x")),
      make_command<thread_name>("where_sync", Runs::sync),
      make_command<thread_name>("where_async", Runs::async),
      make_command<thread_name>("where_serial", Runs::serial),
      make_command<record>("record", Runs::serial, arg<std::string>("tag")),
      make_command<record_after_gate>("record_after_gate", Runs::serial, arg<std::string>("tag")),
      make_command<echo_loud>("echo_async", Runs::async, arg<std::string>("text"),
                              arg<bool>("loud")),
      make_command<read_state>("state", Runs::sync),
      make_command<nothing>("nothing", Runs::sync),
      make_command<wait_on_folder>("wait", Runs::watch),
  };
  return table;
}

using test::call;

class DispatcherTest : public ::testing::Test {
 protected:
  // The globals outlast a single test, so counts and tags from an earlier one would otherwise leak
  // into the next.
  void SetUp() override {
    handler_runs = 0;
    const std::lock_guard lock(serial_log_mutex);
    serial_log.clear();
  }
  // Declared before the dispatcher, which is built from it and is destroyed first.
  AppState state{"/some/workspace"};
  Dispatcher dispatcher{state, test_table(), 2};
};

TEST_F(DispatcherTest, DecodesArgumentsInOrderAndEncodesTheValue) {
  // The keys come in the reverse of the declared order and with an unknown one beside them. "hi!"
  // shows that arguments are found by name and that extra keys are ignored.
  const auto result =
      call(dispatcher, "echo", Json::parse(R"({"loud":true,"text":"hi","extra":[1]})"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, Json("hi!"));
}

TEST_F(DispatcherTest, ArgumentErrorsNameCommandAndArgumentAndSkipTheHandler) {
  struct Case {
    const char* args;
    const char* names;   // the argument the error must name
    const char* reason;  // part of the decoder's reason
  };
  const Case cases[] = {
      {R"({})", "`text`", "missing required key text"},
      {R"({"loud":"true"})", "`text`", "missing"},  // first declared argument fails first
      {R"({"text":"a"})", "`loud`", "missing required key loud"},
      {R"({"text":"a","loud":"true"})", "`loud`",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"text":1,"loud":true})", "`text`", "invalid type: integer `1`, expected a string"},
      {R"({"text":null,"loud":true})", "`text`", "invalid type: null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto result = call(dispatcher, "echo", Json::parse(c.args));
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), ::testing::HasSubstr("`echo`"));
    EXPECT_THAT(result.error(), ::testing::HasSubstr(c.names));
    EXPECT_THAT(result.error(), ::testing::HasSubstr(c.reason));
  }
  // Counted over all the cases: not one of them reached echo_loud.
  EXPECT_EQ(handler_runs, 0);
}

TEST_F(DispatcherTest, UnknownNamesAreRefusedExactly) {
  // Covers case, surrounding blanks, the empty name and a mere prefix. The arguments would suit
  // echo, so only the name can be the cause of the refusal.
  for (const char* name : {"Echo", "echo ", " echo", "ECHO", "", "ech"}) {
    SCOPED_TRACE(name);
    const auto result = call(dispatcher, name, Json::parse(R"({"text":"a","loud":false})"));
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), ::testing::HasSubstr("not found"));
  }
  EXPECT_EQ(handler_runs, 0);
}

TEST_F(DispatcherTest, HandlerErrorsAndExceptionsBecomeErrorTexts) {
  const auto failed = call(dispatcher, "fail", Json{{"why", "Launch 'x' already exists"}});
  ASSERT_FALSE(failed.has_value());
  // A handler's own error reaches the caller word for word, while for an exception only its text
  // has to appear somewhere in the answer.
  EXPECT_EQ(failed.error(), "Launch 'x' already exists");

  const auto thrown = call(dispatcher, "throws", Json{{"x", ""}});
  ASSERT_FALSE(thrown.has_value());
  EXPECT_THAT(thrown.error(), ::testing::HasSubstr("boom"));
}

TEST_F(DispatcherTest, NonObjectArgumentsAreRefused) {
  for (const char* args : {"[]", "null", "\"x\"", "3"}) {
    SCOPED_TRACE(args);
    // where_sync takes no arguments, so the refusal can only come from the JSON not being an
    // object.
    EXPECT_FALSE(call(dispatcher, "where_sync", Json::parse(args)).has_value());
  }
}

TEST_F(DispatcherTest, VoidResultsAnswerNull) {
  const auto result = call(dispatcher, "nothing", Json::object());
  // A handler without a value still succeeds: null is its answer, not an error.
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->is_null());
}

TEST_F(DispatcherTest, SyncRunsOnTheCallersThreadAndAsyncOnAWorker) {
  std::ostringstream me;
  me << std::this_thread::get_id();
  // The test's thread is the caller here, so its id must match for the sync row and differ for the
  // async one.
  EXPECT_EQ(*call(dispatcher, "where_sync", Json::object()), Json(me.str()));
  EXPECT_NE(*call(dispatcher, "where_async", Json::object()), Json(me.str()));
}

TEST_F(DispatcherTest, SerialRunsOffTheCallersThreadAlwaysOnTheSameWorker) {
  std::ostringstream me;
  me << std::this_thread::get_id();
  const auto first = call(dispatcher, "where_serial", Json::object());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_NE(*first, Json(me.str()));
  for (int i = 0; i < 8; ++i) {
    // Compares whole results, so an error would fail as well as another thread's id. The fixture's
    // pool has two threads, among which repeated calls could wander.
    EXPECT_EQ(call(dispatcher, "where_serial", Json::object()), first);
  }
}

// The first call still runs when the second arrives: on the pool the second would finish first.
TEST_F(DispatcherTest, SerialCallsRunOneAtATimeInArrivalOrder) {
  std::promise<void> open_gate;
  // Must be in place before the first command is sent, since the worker reads serial_gate as soon
  // as it runs.
  serial_gate = open_gate.get_future().share();
  std::promise<CommandResult> first_answer;
  std::promise<CommandResult> second_answer;
  dispatcher.dispatch("record_after_gate", Json{{"tag", "first"}},
                      [&first_answer](CommandResult r) { first_answer.set_value(std::move(r)); });
  dispatcher.dispatch("record", Json{{"tag", "second"}},
                      [&second_answer](CommandResult r) { second_answer.set_value(std::move(r)); });
  // Opened only after both commands are sent, so the second has every chance to overtake the first
  // if it can.
  open_gate.set_value();
  // Both answers are awaited before the test returns, because the callbacks hold references to
  // promises on this stack.
  EXPECT_TRUE(first_answer.get_future().get().has_value());
  EXPECT_TRUE(second_answer.get_future().get().has_value());
  const std::lock_guard lock(serial_log_mutex);
  EXPECT_EQ(serial_log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DispatcherTest, FinishingSerialCommandsWaitsForAllSentBefore) {
  std::vector<std::string> sent;
  for (int i = 0; i < 32; ++i) {
    sent.push_back(std::to_string(i));
    // The answers are dropped, so nothing but finish_serial_commands below makes the test wait for
    // the work.
    dispatcher.dispatch("record", Json{{"tag", sent.back()}}, [](CommandResult) {});
  }
  dispatcher.finish_serial_commands();
  const std::lock_guard lock(serial_log_mutex);
  // Checks count and order at once: a command still pending would leave the log short, and one
  // overtaking another would swap two tags.
  EXPECT_EQ(serial_log, sent);
}

TEST_F(DispatcherTest, OverlappingAsyncCallsGetTheirOwnAnswers) {
  constexpr int kCalls = 32;
  std::vector<std::future<CommandResult>> futures;
  std::vector<std::shared_ptr<std::promise<CommandResult>>> promises;
  for (int i = 0; i < kCalls; ++i) {
    // Shared with the callback, so the promise lives until the answer is stored, whichever of the
    // two lets go last.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    futures.push_back(promise->get_future());
    dispatcher.dispatch("echo_async", Json{{"text", std::to_string(i)}, {"loud", false}},
                        [promise](CommandResult r) { promise->set_value(std::move(r)); });
  }
  for (int i = 0; i < kCalls; ++i) {
    // Read in sending order although the calls may finish in another. Call 5 must yield "5", so an
    // answer handed to the wrong callback shows up.
    EXPECT_EQ(*futures[static_cast<std::size_t>(i)].get(), Json(std::to_string(i)));
  }
}

// Two watches wait (as a page loaded again may leave one) while the pool of one thread answers;
// the dispatcher's end ends them, so a closing process does not wait out their time.
TEST(DispatcherWatch, WatchesWaitBesideThePoolAndEndWithTheDispatcher) {
  const test::TempDir folder;
  watched_folder = folder.path();
  const AppState state;
  // Declared outside the block below because the answers arrive only when the dispatcher inside it
  // is destroyed.
  std::vector<std::future<CommandResult>> answers;
  {
    Dispatcher dispatcher(state, test_table(), 1);
    for (int i = 0; i < 2; ++i) {
      std::promise<void> started;
      // Each round has its own promise, and the global is pointed at it before the handler can
      // read it.
      watch_started = &started;
      auto answer = std::make_shared<std::promise<CommandResult>>();
      answers.push_back(answer->get_future());
      dispatcher.dispatch("wait", Json::object(),
                          [answer](CommandResult r) { answer->set_value(std::move(r)); });
      // Without this wait the next round could repoint watch_started before the first watch had
      // signalled.
      started.get_future().wait();
    }
    // The pool has one thread and two watches are waiting. Had a watch taken that thread, this
    // call would never be answered.
    EXPECT_EQ(*call(dispatcher, "echo_async", Json{{"text", "probe"}, {"loud", false}}),
              Json("probe"));
  }
  for (auto& answer : answers) {
    // "other" here would mean that the wait finished for some reason besides the dispatcher's end.
    EXPECT_EQ(*answer.get(), Json("ended"));
  }
}

TEST_F(DispatcherTest, StateReachesTheHandlersThatAskForIt) {
  // The caller's JSON holds only a key that no argument uses, so the path must come from the
  // fixture's AppState.
  EXPECT_EQ(*call(dispatcher, "state", Json{{"ignored", 1}}), Json("/some/workspace"));
}

TEST(CommandTable, NamesAreUniqueAndLowerSnakeCase) {
  std::set<std::string_view> seen;
  for (const Command& command : command_table()) {
    // insert reports false for a name already seen, which makes a second row of the same name
    // fail.
    EXPECT_TRUE(seen.insert(command.name).second) << command.name;
    for (char c : command.name) {
      // Digits, capitals and hyphens are refused too.
      EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << command.name;
    }
  }
}

// What may wait on a program or read a whole workspace never runs on the window's thread.
TEST(CommandTable, CommandsThatMayTakeLongRunOffTheWindowsThread) {
  const std::set<std::string_view> slow = {"check_launch", "check_docker_status", "diagnose_engine",
                                           "run_clean", "local_launch_ignored"};
  for (const Command& command : command_table()) {
    if (slow.contains(command.name)) {
      EXPECT_EQ(command.runs, Runs::async) << command.name;
    }
  }
}

// Every row says where it runs: whatever touches a file on the file worker, whatever waits on a
// program on the pool, and only answers from memory on the window's thread.
TEST(CommandTable, EachCommandRunsWhereItsWorkBelongs) {
  const std::map<std::string_view, Runs> expected = {
      {"start_page", Runs::serial},
      {"open_workspace", Runs::serial},
      {"open_launch", Runs::serial},
      {"load_workspaces", Runs::serial},
      {"save_workspaces", Runs::serial},
      {"validate_workspace_path", Runs::serial},
      {"get_initial_workspace", Runs::sync},
      {"list_launches", Runs::serial},
      {"watch_launches", Runs::watch},
      {"load_launch", Runs::serial},
      {"read_launch", Runs::serial},
      {"review_launch", Runs::serial},
      {"save_launch", Runs::serial},
      {"delete_launch", Runs::serial},
      {"trash_launch", Runs::serial},
      {"restore_launch", Runs::serial},
      {"launch_file_location", Runs::serial},
      {"open_launch_file", Runs::async},
      {"show_launch_file", Runs::async},
      {"local_launch_ignored", Runs::async},
      {"rename_launch", Runs::serial},
      {"move_launch", Runs::serial},
      {"check_launch", Runs::async},
      {"read_env_file", Runs::serial},
      {"discover_profiles", Runs::serial},
      {"get_pondrel_script_path", Runs::serial},
      {"get_pondrel_version", Runs::serial},
      {"set_pondrel_script_path", Runs::serial},
      {"get_launcher", Runs::serial},
      {"get_preferences", Runs::serial},
      {"set_preferences", Runs::serial},
      {"test_terminal", Runs::async},
      {"check_docker_status", Runs::async},
      {"diagnose_engine", Runs::async},
      {"build_command_line", Runs::serial},
      {"prepare_run", Runs::serial},
      {"run_in_terminal", Runs::serial},
      {"describe_clean", Runs::serial},
      {"run_clean", Runs::async},
      {"list_runs", Runs::serial},
      {"read_run_text", Runs::serial},
      {"launch_from_run", Runs::serial},
      {"run_changes", Runs::async},
      {"open_run_change", Runs::async},
      {"read_run_log", Runs::async},
      {"open_run_log", Runs::async},
      {"watch_runs", Runs::watch},
      {"list_agents", Runs::async},
      {"stop_agent", Runs::async},
      {"read_manual", Runs::sync},
  };
  // The two lists are compared both ways. The loop finds a command that the expectations lack, and
  // the size check at the end finds an expected name that no row carries.
  std::set<std::string_view> listed;
  for (const Command& command : command_table()) {
    listed.insert(command.name);
    const auto it = expected.find(command.name);
    // Ends the test at once, because the next line reads through the iterator.
    ASSERT_NE(it, expected.end()) << command.name << " needs a place in this table";
    EXPECT_EQ(command.runs, it->second) << command.name;
  }
  // If a command is removed from the table but left in the expectations, listed is one smaller and
  // this fails.
  EXPECT_EQ(listed.size(), expected.size());
}

// Two saves of one launch sent without waiting: the file holds the second, and the answers come
// back in the order the saves were sent.
TEST(CommandTable, SavesSentBackToBackLandInOrder) {
  const test::TempDir dir;
  // Set before the dispatcher exists, so its threads never see the real home folder.
  const test::EnvGuard home("HOME", dir.path().string());
  // The folder is only named and never created here, and both saves must succeed all the same.
  const std::string workspace = (dir / "ws").string();
  const AppState state;
  Dispatcher dispatcher(state, command_table());
  std::mutex answers_mutex;
  std::vector<std::string> answered;
  std::vector<std::future<CommandResult>> results;
  for (const char* agent_args : {"--first", "--second"}) {
    LaunchConfig config;
    config.agent_args = agent_args;
    auto promise = std::make_shared<std::promise<CommandResult>>();
    results.push_back(promise->get_future());
    dispatcher.dispatch("save_launch",
                        Json{{"ref", LaunchRef{workspace, "a", true}}, {"config", config}},
                        [&answers_mutex, &answered, promise, agent_args](CommandResult result) {
                          {
                            // The order is noted inside the callback, since the futures are read
                            // in sending order and would hide a swap.
                            const std::lock_guard lock(answers_mutex);
                            answered.emplace_back(agent_args);
                          }
                          // Comes after the note above, so once both futures are ready, answered
                          // is complete and can be read without the lock.
                          promise->set_value(std::move(result));
                        });
  }
  for (auto& result : results) {
    const CommandResult saved = result.get();
    EXPECT_TRUE(saved.has_value()) << saved.error();
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"--first", "--second"}));
  const auto loaded =
      call(dispatcher, "load_launch", Json{{"ref", LaunchRef{workspace, "a", true}}});
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // The first save wrote "--first" to the same launch, so this value shows that the later save was
  // also the last to reach the file.
  EXPECT_EQ(loaded->at("agentArgs"), Json("--second"));
}

// Gives a missing title and an empty one different texts, "(untitled) x" and "[] x", so the test
// can tell nullopt from "".
std::expected<std::string, std::string> titled(const std::string& name,
                                               const std::optional<std::string>& title) {
  return title ? "[" + *title + "] " + name : "(untitled) " + name;
}

TEST(DispatcherOptionalArgument, AbsentOrNullGivesNulloptAndAWrongTypeFails) {
  static const std::vector<Command> table = {
      make_command<titled>("titled", Runs::sync, arg<std::string>("name"),
                           opt_arg<std::string>("title")),
  };
  const AppState state;
  Dispatcher dispatcher(state, table, 1);
  struct Case {
    const char* args;
    std::optional<std::string> answer;  // nullopt: an error naming `error_names`
    const char* error_names;
    const char* reason;
  };
  // A missing key and null both count as no title, but a number is an error and not quietly taken
  // as none. The required name still fails when it is absent.
  const Case cases[] = {
      {R"({"name":"x"})", "(untitled) x", "", ""},
      {R"({"name":"x","title":null})", "(untitled) x", "", ""},
      {R"({"name":"x","title":""})", "[] x", "", ""},
      {R"({"name":"x","title":"Dr"})", "[Dr] x", "", ""},
      {R"({"name":"x","title":5})", std::nullopt, "`title`",
       "invalid type: integer `5`, expected a string"},
      {R"({"title":"Dr"})", std::nullopt, "`name`", "missing required key name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto result = call(dispatcher, "titled", Json::parse(c.args));
    if (c.answer) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, Json(*c.answer));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_THAT(result.error(), ::testing::HasSubstr("`titled`"));
      EXPECT_THAT(result.error(), ::testing::HasSubstr(c.error_names));
      EXPECT_THAT(result.error(), ::testing::HasSubstr(c.reason));
    }
  }
}

}  // namespace
}  // namespace pondrel
