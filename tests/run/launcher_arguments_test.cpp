/*
 * Checks how a launch configuration becomes the launcher's command line. The agent's extra
 * arguments are typed as one text, which split_agent_args cuts into words by shell quoting rules;
 * build_command_line then puts the path, launch name, languages, agent word and those words in a
 * fixed order and quotes each as shell_quote does. The first tests take these steps one at a time,
 * and the last one hands the finished line to a real bash and compares the arguments the launcher
 * received.
 */
#include "run/launcher_arguments.h"

#include <gtest/gtest.h>

#include "launch/launch_test_support.h"
#include "platform/process.h"
#include "support/stub_programs.h"

namespace pondrel {
namespace {

TEST(AgentArgument, YoloSuffixesEveryAgentAndPlainBashHasNoWord) {
  // Only the exact text "bash" without yolo gives no word at all. "Bash" and "bash " are passed on
  // as they are, and an empty agent gives an empty word, which is not the same as none.
  const struct {
    std::string agent;
    bool yolo;
    std::optional<std::string> word;
  } cases[] = {
      {"bash", false, std::nullopt},
      {"bash", true, "bash-yolo"},
      {"claude", false, "claude"},
      {"claude", true, "claude-yolo"},
      {"Bash", false, "Bash"},
      {"bash ", false, "bash "},
      {"", false, ""},
      {"", true, "-yolo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent + (c.yolo ? " yolo" : ""));
    EXPECT_EQ(agent_argument(c.agent, c.yolo), c.word);
  }
}

TEST(SplitAgentArgs, QuotesAndBackslashesGroupAsAShellDoesAndNothingExpands) {
  using Words = std::vector<std::string>;
  const struct {
    std::string text;
    Words words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"\"\"", {""}},
      {"''", {""}},
      {"--model big", {"--model", "big"}},
      {"  a   b  ", {"a", "b"}},
      {"--model big \"fix it\"", {"--model", "big", "fix it"}},
      {"--model 'opus 4'", {"--model", "opus 4"}},
      {"pre\"mid dle\"post x", {"premid dlepost", "x"}},
      {"a\tb", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\\ b", {"a b"}},
      {"'it''s'", {"its"}},
      {"'it'\\''s'", {"it's"}},
      {"\"x\\\"y\"", {"x\"y"}},
      {"\"\\$HOME \\` \\\\ \\a\"", {"$HOME ` \\ \\a"}},
      {"'\\\"' \"'\"", {"\\\"", "'"}},
      {"\\\"a b\\\"", {"\"a", "b\""}},
      {"\"\" x", {"", "x"}},
      {"a\\\nb \"c\\\nd\"", {"ab", "cd"}},
      {"$HOME ~ * `id` $(id)", {"$HOME", "~", "*", "`id`", "$(id)"}},
      {"ünï cödé", {"ünï", "cödé"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_agent_args(c.text), c.words);
  }
}

TEST(SplitAgentArgs, AnUnclosedQuoteOrALoneTrailingBackslashIsRefused) {
  // In the last text the second quote is escaped, so the one that opened the word is never closed.
  for (const std::string text :
       {"\"unclosed rest of  text", "it's back\\slash", "'", "a \"b\\\"", "tail\\", "\"\\\""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(split_agent_args(text).has_value());
    // The same texts must stop the whole command line, so that no line is built from half-read
    // arguments.
    EXPECT_FALSE(build_command_line("/s/pondrel.sh", {"/ws", "n", false},
                                    test::agent_config("claude", false, text, {}))
                     .has_value());
  }
}

TEST(ShellQuote, SafeWordsStayAndEverythingElseIsSingleQuoted) {
  // Nothing can be escaped inside single quotes, so a quote in the text closes them, is written as
  // \' and opens them again: it's becomes 'it'\''s'. Letters outside ASCII are quoted as well.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"abcXYZ019", "abcXYZ019"},
      {"_@%+=:,./-", "_@%+=:,./-"},
      {"/opt/launcher/pondrel.sh", "/opt/launcher/pondrel.sh"},
      {"", "''"},
      {"a b", "'a b'"},
      {"$HOME", "'$HOME'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"back\\slash", "'back\\slash'"},
      {"\"q\"", "'\"q\"'"},
      {"ü", "'ü'"},
      {"a\nb", "'a\nb'"},
      {"~", "'~'"},
      {"*", "'*'"},
      {"a!b", "'a!b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shell_quote(c.in), c.out);
  }
}

TEST(BuildCommandLine, WritesTheLaunchersPreviewLine) {
  // Three blanks as agent arguments hold no word, yet the -- is still written, because it depends
  // on the text and not on the words found in it.
  const struct {
    const char* what;
    std::string workspace;
    std::string name;
    LaunchConfig config;
    std::string line;
  } cases[] = {
      {"plain bash", "/ws", "default", test::agent_config("bash", false, "", {}),
       "/s/pondrel.sh --path /ws --launch default"},
      {"bash yolo", "/ws", "default", test::agent_config("bash", true, "", {}),
       "/s/pondrel.sh --path /ws --launch default bash-yolo"},
      {"claude", "/ws", "n", test::agent_config("claude", false, "", {}),
       "/s/pondrel.sh --path /ws --launch n claude"},
      {"languages", "/ws", "n", test::agent_config("bash", false, "", {"python", "go"}),
       "/s/pondrel.sh --path /ws --launch n --langs python,go"},
      {"comma in a language", "/ws", "n", test::agent_config("bash", false, "", {"a,b", "c"}),
       "/s/pondrel.sh --path /ws --launch n --langs a,b,c"},
      {"blank agent args keep --", "/ws", "n", test::agent_config("bash", false, "   ", {}),
       "/s/pondrel.sh --path /ws --launch n --"},
      {"empty launch name", "/ws", "", test::agent_config("bash", false, "", {}),
       "/s/pondrel.sh --path /ws --launch ''"},
      {"the documented example", "/Users/me/My App", "default",
       test::agent_config("claude", true, "--model big \"fix it\"", {"python", "go"}),
       "/s/pondrel.sh --path '/Users/me/My App' --launch default --langs python,go claude-yolo "
       "-- --model big 'fix it'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(build_command_line("/s/pondrel.sh", {c.workspace, c.name, false}, c.config), c.line);
  }
}

TEST(BuildCommandLine, ABashShellReadsEveryArgumentBackUnchanged) {
  test::StubBin bin({"mv"});
  const auto record = bin / "args";
  const auto launcher = bin.add("my launcher's $cript", test::recording_launcher_body(record));
  const std::string workspace = "/Users/me/My App $HOME 'q' \"dq\" back\\slash ünï `x` *";
  const std::string name = "it's a \"name\" $1";
  const LaunchConfig config = test::agent_config(
      "cla ude", true, "--msg \"it's $PATH\" back\\\\slash ünï '' \"\" tail\\\\ 'a b'",
      {"py thon", "$go"});

  const std::string line = *build_command_line(launcher.string(), {workspace, name, false}, config);
  test::EnvGuard path("PATH", bin.path().string());
  // Bash is named by its full path because PATH now holds only the stub folder.
  const auto run = platform::run_process("/bin/bash", {"-c", line});
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_EQ(run->exit_code, 0) << run->err;

  const std::vector<std::string> expected = {
      "--path",      workspace,      "--launch", name,    "--langs",
      "py thon,$go", "cla ude-yolo", "--",       "--msg", "it's $PATH",
      "back\\slash", "ünï",          "",         "",      "tail\\",
      "a b"};
  EXPECT_EQ(test::split_recording(test::read_file(record)), expected);

  // The empty argument survives too.
  const std::string empty_line =
      *build_command_line(launcher.string(), {"", "", false}, LaunchConfig{});
  ASSERT_TRUE(platform::run_process("/bin/bash", {"-c", empty_line}).has_value());
  // A default configuration adds no languages, agent word or --, so these four arguments are the
  // whole list.
  EXPECT_EQ(test::split_recording(test::read_file(record)),
            (std::vector<std::string>{"--path", "", "--launch", ""}));
}

}  // namespace
}  // namespace pondrel
