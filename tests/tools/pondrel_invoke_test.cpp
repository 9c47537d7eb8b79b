#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "support/invoke.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using ::testing::HasSubstr;

class PondrelInvokeTest : public ::testing::Test {
 protected:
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
  const Case cases[] = {
      {"load_workspaces", 0, "{\"workspaces\":[],\"lastUsed\":\"\"}\n", ""},
      {"load_workspaces '{\"ignored\":1}'", 0, "{\"workspaces\":[],\"lastUsed\":\"\"}\n", ""},
      {"get_initial_workspace", 0, "\"\"\n", ""},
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
  EXPECT_FALSE(std::filesystem::exists(home / ".pondrel"));
}

// "-" takes the arguments from standard input, so what they hold stays off the command line.
TEST_F(PondrelInvokeTest, SaveWritesTheRegistryFile) {
  test::write_file(
      home / "args.json",
      R"({"data":{"workspaces":[{"path":"/Users/u/proj","displayName":"Proj"}],"lastUsed":"/Users/u/proj"}})");
  const auto saved = test::run_program(
      "sh -c " +
      test::shell_quote(test::invoke_command_line(home.path()) + " save_workspaces - < " +
                        test::shell_quote((home / "args.json").string())));
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "null\n");
  EXPECT_EQ(test::read_file(home / ".pondrel" / "workspaces.json"),
            "{\n  \"workspaces\": [\n    {\n      \"path\": \"/Users/u/proj\",\n"
            "      \"displayName\": \"Proj\"\n    }\n  ],\n  \"lastUsed\": \"/Users/u/proj\"\n}");
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::ranges::sort(lines);
  return lines;
}

// The names the page's command module lists, from its `listed` record.
std::vector<std::string> page_command_names() {
  std::ifstream file(std::string(PONDREL_TEST_SOURCE_DIR) + "/../ui/src/lib/commands.ts");
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  const auto from = source.find("const listed: Record<CommandName, true> = {");
  const auto to = source.find("};", from);
  if (from == std::string::npos || to == std::string::npos) {
    return {};
  }
  const std::string block = source.substr(from, to - from);
  const std::regex entry(R"(\n\s*([a-z_]+): true,)");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(block.begin(), block.end(), entry);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  std::ranges::sort(names);
  return names;
}

TEST_F(PondrelInvokeTest, ListsTheSameCommandsAsThePage) {
  const auto listed = invoke("--list");
  EXPECT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> backend = sorted_lines(listed.out);
  EXPECT_EQ(backend.size(), command_table().size());
  EXPECT_EQ(backend, page_command_names());
  EXPECT_EQ(invoke("--list extra").status, 2);
}

}  // namespace
}  // namespace pondrel
