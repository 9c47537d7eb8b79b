/*
 * Follows a page's JSON message from decoding to its answer. Decoding checks the envelope, and the
 * message's kind then picks the receiver: commands go to a dispatcher over a small table of test
 * commands, services to a recorder that stands in for the window. Both answer through the same
 * callback, which the fixture turns into a plain return value, so sync commands, async commands
 * and services are tested alike. The glob built for file extensions is checked here too.
 */
#include "shell/page_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace pondrel {
namespace {

TEST(DecodePageMessage, AcceptsTheClientsEnvelope) {
  struct Case {
    std::string_view text;
    PageMessage::Kind kind;
    std::string_view name;
    std::string_view args;
  };
  // Key order, surrounding blanks and unknown keys don't matter, and absent args become an empty
  // object. An empty name passes, since decoding doesn't look names up. The arguments keep the
  // order they were sent in: workspace stays before shared.
  const Case cases[] = {
      {R"({"kind":"command","name":"load_launch","args":{"workspace":"/w","shared":true}})",
       PageMessage::Kind::command, "load_launch", R"({"workspace":"/w","shared":true})"},
      {R"({"kind":"service","name":"pick_folder","args":{}})", PageMessage::Kind::service,
       "pick_folder", "{}"},
      {R"({"name":"load_workspaces","kind":"command"})", PageMessage::Kind::command,
       "load_workspaces", "{}"},
      {R"( {"kind":"command","name":"x","args":{},"extra":[1,2]} )", PageMessage::Kind::command,
       "x", "{}"},
      {R"({"kind":"command","name":"","args":{}})", PageMessage::Kind::command, "", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = decode_page_message(c.text);
    ASSERT_TRUE(message.has_value()) << message.error();
    EXPECT_EQ(message->kind, c.kind);
    EXPECT_EQ(message->name, c.name);
    EXPECT_EQ(message->args.dump(), c.args);
  }
}

TEST(DecodePageMessage, RefusesMalformedMessagesWithAReason) {
  struct Case {
    std::string_view text;
    std::string_view error_start;
  };
  // Just the start of each message is fixed, which leaves the JSON parser's own wording free for
  // text that doesn't parse. A repeated kind is refused instead of one of the two winning, kinds
  // are case-sensitive, and args may be left out but not be null.
  const Case cases[] = {
      {"", "malformed message: "},
      {"not json", "malformed message: "},
      {R"({"kind":"command","name":"x"} trailing)", "malformed message: "},
      {R"({"kind":"command","kind":"service","name":"x"})",
       "malformed message: duplicate field `kind`"},
      {R"(["command","x",{}])", "malformed message: invalid type: sequence, expected a map"},
      {R"("{\"kind\":\"command\"}")", "malformed message: invalid type: string"},
      {R"({"name":"x","args":{}})", "malformed message: missing field `kind`"},
      {R"({"kind":"command","args":{}})", "malformed message: missing field `name`"},
      {R"({"kind":"event","name":"x"})",
       "malformed message: unknown variant `event`, expected `command` or `service`"},
      {R"({"kind":"Command","name":"x"})", "malformed message: unknown variant `Command`"},
      {R"({"kind":1,"name":"x"})", "malformed message: invalid type: integer `1`"},
      {R"({"kind":"command","name":7})", "malformed message: invalid type: integer `7`"},
      {R"({"kind":"command","name":"x","args":[]})",
       "malformed message: invalid type: sequence, expected a map"},
      {R"({"kind":"command","name":"x","args":null})",
       "malformed message: invalid type: null, expected a map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = decode_page_message(c.text);
    ASSERT_FALSE(message.has_value());
    EXPECT_TRUE(message.error().starts_with(c.error_start)) << message.error();
  }
}

TEST(ExtensionGlob, MatchesTheExtensionInAnyCase) {
  // Each ASCII letter becomes a pair in brackets, while digits and dots stay as they are: ps1
  // gives [pP][sS]1. A star is put in brackets so that it matches a literal star and not every
  // name. Letters outside ASCII pass through unchanged, so é matches in that case only.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"sh", "*.[sS][hH]"},
      {"ps1", "*.[pP][sS]1"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"*", "*.[*]"},
      {"", "*."},
      {"é", "*.é"},
  };
  for (const auto& [extension, glob] : cases) {
    SCOPED_TRACE(std::string(extension));
    EXPECT_EQ(extension_glob(extension), glob);
  }
}

std::expected<std::string, std::string> echo_text(const std::string& text) {
  return text;
}
// Fails on every call with the caller's own text, so a test can tell that an error reaches the
// page unaltered.
std::expected<void, std::string> refuse(const std::string& why) {
  return std::unexpected(why);
}

// The table is static because callers get a reference to it. One function is listed as both sync
// and async, so the two ways of running can be compared on the same result.
const std::vector<Command>& routing_table() {
  static const std::vector<Command> table = {
      make_command<echo_text>("echo", Runs::sync, arg<std::string>("text")),
      make_command<echo_text>("echo_async", Runs::async, arg<std::string>("text")),
      make_command<refuse>("refuse", Runs::sync, arg<std::string>("why")),
  };
  return table;
}

// Records what the page asked for and answers like the window would.
struct RecordingServices final : ShellServices {
  // One name per call in order of arrival, which shows both that a service ran and that it ran
  // once.
  std::vector<std::string> calls;
  // Stays empty until pick_file runs, so a call with an empty filter can be told from no call at
  // all.
  std::optional<FileFilter> filter;
  // Folder and file picks share this list, so an index counts picks of both kinds.
  std::vector<PickStart> starts;
  std::string title;

  // Like the other services here, it replies before it returns, so the answer is ready by the time
  // route_page_message comes back.
  void pick_folder(PickStart start, Reply reply) override {
    calls.push_back("pick_folder");
    starts.push_back(std::move(start));
    reply(Json("/picked"));
  }
  // Replies null, which is still a successful result and not an error.
  void pick_file(FileFilter f, PickStart start, Reply reply) override {
    calls.push_back("pick_file");
    filter = std::move(f);
    starts.push_back(std::move(start));
    reply(Json(nullptr));
  }
  void set_title(std::string t, Reply reply) override {
    calls.push_back("set_title");
    title = std::move(t);
    reply(Json(nullptr));
  }
  void notify_run_ended(RunEndedNotice n, Reply reply) override {
    calls.push_back("notify_run_ended");
    notice = std::move(n);
    reply(Json(true));
  }
  std::optional<RunEndedNotice> notice;
};

class RoutePageMessage : public ::testing::Test {
 protected:
  // Routes one message and waits for its one answer.
  CommandResult route(std::string_view text) {
    // An async command may answer after route_page_message has returned, so the result comes
    // through a promise and the wait has a time limit. The callback refers to these locals and so
    // must run before this method returns.
    std::promise<CommandResult> answered;
    auto answer = answered.get_future();
    int answers = 0;
    route_page_message(text, dispatcher, services, [&](CommandResult result) {
      // Counted before the promise is set: once the future is ready, this write is sure to be
      // visible to the check below.
      ++answers;
      answered.set_value(std::move(result));
    });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answers, 1);
    return answer.get();
  }

  // Must stay above the dispatcher, which is built from it and is destroyed before it.
  AppState state;
  Dispatcher dispatcher{state, routing_table(), 2};
  RecordingServices services;
};

TEST_F(RoutePageMessage, CommandsGoToTheDispatcher) {
  EXPECT_EQ(route(R"({"kind":"command","name":"echo","args":{"text":"hi"}})"), Json("hi"));
  EXPECT_EQ(route(R"({"kind":"command","name":"echo_async","args":{"text":"later"}})"),
            Json("later"));
  EXPECT_EQ(
      route(R"({"kind":"command","name":"refuse","args":{"why":"Launch name cannot be empty"}})"),
      std::unexpected(std::string("Launch name cannot be empty")));
  // The kind alone decides where a name is looked up. pick_folder exists as a service, yet as a
  // command it isn't found, and the shell isn't asked.
  EXPECT_EQ(route(R"({"kind":"command","name":"pick_folder","args":{}})"),
            std::unexpected(std::string("command pick_folder not found")));
  // Absent args decode to an empty object, so the complaint is about the missing key and not about
  // a malformed message.
  EXPECT_EQ(route(R"({"kind":"command","name":"echo"})").error(),
            "invalid args `text` for command `echo`: command echo missing required key text");
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(RoutePageMessage, ServicesGoToTheShell) {
  EXPECT_EQ(route(R"({"kind":"service","name":"pick_folder","args":{}})"), Json("/picked"));
  // Without args the pick runs just as it does with an empty object.
  EXPECT_EQ(route(R"({"kind":"service","name":"pick_folder"})"), Json("/picked"));
  EXPECT_EQ(
      route(
          R"({"kind":"service","name":"pick_file","args":{"filterName":"Scripts","extensions":["sh","ps1"],)"
          R"("folder":"/w","offer":"/w/.env","showHidden":true}})"),
      Json(nullptr));
  // Two folder picks and one file pick have run by now. Entry 0 had no arguments and shows the
  // defaults, an empty folder and hidden files off; entry 2 is the file pick, with every field
  // set.
  ASSERT_EQ(services.starts.size(), 3U);
  EXPECT_EQ(services.starts[0].folder, "");
  EXPECT_FALSE(services.starts[0].show_hidden);
  EXPECT_EQ(services.starts[2].folder, "/w");
  EXPECT_EQ(services.starts[2].offer, "/w/.env");
  EXPECT_TRUE(services.starts[2].show_hidden);
  ASSERT_TRUE(services.filter.has_value());
  if (services.filter) {
    EXPECT_EQ(services.filter->name, "Scripts");
    EXPECT_EQ(services.filter->extensions, (std::vector<std::string>{"sh", "ps1"}));
  }
  EXPECT_EQ(route(R"({"kind":"service","name":"set_title","args":{"title":"Api: dev - Pondrel"}})"),
            Json(nullptr));
  EXPECT_EQ(services.title, "Api: dev - Pondrel");
  EXPECT_EQ(route(R"({"kind":"service","name":"notify_run_ended","args":)"
                  R"({"runId":"00000000000000a1","title":"web ended","body":"Run web"}})"),
            Json(true));
  ASSERT_TRUE(services.notice.has_value());
  if (services.notice) {
    EXPECT_EQ(services.notice->run_id, "00000000000000a1");
    EXPECT_EQ(services.notice->title, "web ended");
    EXPECT_EQ(services.notice->body, "Run web");
  }
  // The recorder lives for the whole test, so this compares all five routed messages at once, in
  // order and with no extra calls.
  EXPECT_EQ(services.calls, (std::vector<std::string>{"pick_folder", "pick_folder", "pick_file",
                                                      "set_title", "notify_run_ended"}));
}

TEST_F(RoutePageMessage, BadServiceCallsAreAnsweredWithAnErrorAndRunNothing) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // A lone string isn't taken as a list of one extension, and an optional field such as folder is
  // still checked for its type when present. echo is in the command table but unknown as a
  // service. The last message fails while it is being decoded, so its error names no service.
  const Case cases[] = {
      {R"({"kind":"service","name":"set_title","args":{}})",
       "invalid args for service `set_title`: missing field `title`"},
      {R"({"kind":"service","name":"set_title","args":{"title":5}})",
       "invalid args for service `set_title`: invalid type: integer `5`, expected a string"},
      {R"({"kind":"service","name":"pick_file","args":{"filterName":"Scripts"}})",
       "invalid args for service `pick_file`: missing field `extensions`"},
      {R"({"kind":"service","name":"pick_file","args":{"filterName":"S","extensions":"sh"}})",
       "invalid args for service `pick_file`: invalid type: string \"sh\", expected a sequence"},
      {R"({"kind":"service","name":"notify_run_ended","args":{"runId":"a","title":"t"}})",
       "invalid args for service `notify_run_ended`: missing field `body`"},
      {R"({"kind":"service","name":"pick_folder","args":{"folder":1}})",
       "invalid args for service `pick_folder`: invalid type: integer `1`, expected a string"},
      {R"({"kind":"service","name":"open_url","args":{}})", "service open_url not found"},
      {R"({"kind":"service","name":"echo","args":{"text":"x"}})", "service echo not found"},
      {R"({"kind":"command"})", "malformed message: missing field `name`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CommandResult result = route(c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
  // Calls add up over the loop, so this one check covers every case: arguments are checked in full
  // before a service is called.
  EXPECT_TRUE(services.calls.empty());
}

}  // namespace
}  // namespace pondrel
