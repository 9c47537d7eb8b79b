/*
 * Tests the pondrel-invoke tool from outside, through its exit status and its two output streams.
 * Each test starts the real binary through a shell with HOME in a fresh folder, so files it writes
 * there can be inspected afterwards. Status 0 comes with a value on standard output, 1 with a
 * command's own error, and 2 with wrong usage. The listing options are checked against the command
 * table linked into this test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "dispatch/dispatcher.h"
#include "support/invoke.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using ::testing::HasSubstr;

class PondrelInvokeTest : public ::testing::Test {
 protected:
  // `args` is pasted in as shell text, so callers quote it themselves and may add redirections.
  test::RunOutput invoke(const std::string& args) {
    return test::run_program(test::invoke_command_line(home.path()) + " " + args);
  }
  test::TempDir home;
};

TEST_F(PondrelInvokeTest, ValuesErrorsAndUsage) {
  struct Case {
    std::string args;
    int status;
    std::string out;
    std::string err;  // substring of standard error
  };
  // An empty `err` matches whatever was printed, since each string contains "". Statuses 1 and 2
  // differ by who refuses: a missing `path` or an unknown name is 1, while arguments that are not
  // a JSON object are 2.
  const Case cases[] = {
      {"load_workspaces", 0, "{\"workspaces\":[],\"lastUsed\":\"\"}\n", ""},
      {"load_workspaces '{\"ignored\":1}'", 0, "{\"workspaces\":[],\"lastUsed\":\"\"}\n", ""},
      {"get_initial_workspace", 0, "{\"path\":\"\",\"problem\":\"\"}\n", ""},
      {"validate_workspace_path '{\"path\":\"\"}'", 0, "false\n", ""},
      {"validate_workspace_path", 1, "", "`path`"},
      {"Load_Workspaces", 1, "", "not found"},
      {"", 2, "", "no command"},
      {"load_workspaces '[]'", 2, "", "JSON object"},
      {"load_workspaces '{'", 2, "", "not valid JSON"},
      {"load_workspaces '{}' extra", 2, "", "too many"},
      {"load_workspaces - < /dev/null", 2, "", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto run = invoke(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_THAT(run.err, HasSubstr(c.err));
  }
  // None of the cases above may create the folder, the loading ones included.
  EXPECT_FALSE(std::filesystem::exists(home / ".pondrel"));
}

// "-" takes the arguments from standard input, so what they hold stays off the command line.
TEST_F(PondrelInvokeTest, SaveWritesTheRegistryFile) {
  test::write_file(
      home / "args.json",
      R"({"data":{"workspaces":[{"path":"/Users/u/proj","displayName":"Proj"}],"lastUsed":"/Users/u/proj"}})");
  // The inner sh is needed because run_program adds "</dev/null", which would win over the file
  // redirected here. The file name is quoted twice, once for each shell that reads it.
  const auto saved = test::run_program(
      "sh -c " +
      test::shell_quote(test::invoke_command_line(home.path()) + " save_workspaces - < " +
                        test::shell_quote((home / "args.json").string())));
  EXPECT_EQ(saved.status, 0) << saved.err;
  // A command with no value to return still prints JSON.
  EXPECT_EQ(saved.out, "null\n");
  EXPECT_EQ(test::read_file(home / ".pondrel" / "workspaces.json"),
            "{\n  \"workspaces\": [\n    {\n      \"path\": \"/Users/u/proj\",\n"
            "      \"displayName\": \"Proj\"\n    }\n  ],\n  \"lastUsed\": \"/Users/u/proj\"\n}");
}

// Sorting makes the comparison independent of listing order, while a duplicate or missing name
// still shows as a difference.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::ranges::sort(lines);
  return lines;
}

std::vector<std::string> table_names() {
  std::vector<std::string> names;
  for (const Command& command : command_table()) {
    names.emplace_back(command.name);
  }
  std::ranges::sort(names);
  return names;
}

// The page's side is commands.gen.ts, rendered from --schema's contract; the unit test
// commands_gen_is_current keeps the checked-in copy current.
TEST_F(PondrelInvokeTest, ListsAndDescribesTheTable) {
  const auto listed = invoke("--list");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(sorted_lines(listed.out), table_names());

  const auto schema = invoke("--schema");
  EXPECT_EQ(schema.status, 0) << schema.err;
  const auto contract = parse_json_strict(schema.out);
  // Stops the test here, since `contract` is dereferenced below.
  ASSERT_TRUE(contract) << contract.error();
  std::vector<std::string> described;
  for (const Json& command : contract->value.at("commands")) {
    described.push_back(command.at("name").get<std::string>());
  }
  std::ranges::sort(described);
  EXPECT_EQ(described, table_names());

  const auto rendered = invoke("--typescript");
  EXPECT_EQ(rendered.status, 0) << rendered.err;
  EXPECT_THAT(rendered.out, HasSubstr("export interface Signatures {"));

  // An extra word is refused as wrong usage, with the same status 2 as in the table of cases
  // above.
  for (const char* option : {"--list extra", "--schema extra", "--typescript extra"}) {
    SCOPED_TRACE(option);
    const auto refused = invoke(option);
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("takes no arguments"));
  }
}

}  // namespace
}  // namespace pondrel
