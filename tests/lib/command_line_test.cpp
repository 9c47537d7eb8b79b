/*
 * Checks how a list of arguments becomes an action, a workspace and an error text, comparing all
 * three for each row of a table.
 */
#include "lib/command_line.h"

#include <gtest/gtest.h>

namespace pondrel {
namespace {

TEST(CommandLine, OptionsComeBeforeAnyWindow) {
  struct Case {
    std::vector<std::string> args;
    CommandLineAction action;
    std::optional<std::string> workspace;
    std::string error;
  };
  // The first option from the left decides: "--version --bogus" asks for the version, while
  // "--bogus --help" is a usage error. An option also drops a folder given before it, as in "proj
  // --version". With no option the first plain argument is the workspace and a second one is
  // ignored without an error.
  const Case cases[] = {
      {{}, CommandLineAction::run, std::nullopt, ""},
      {{"proj"}, CommandLineAction::run, "proj", ""},
      {{"proj", "other"}, CommandLineAction::run, "proj", ""},
      {{"--help"}, CommandLineAction::help, std::nullopt, ""},
      {{"-h"}, CommandLineAction::help, std::nullopt, ""},
      {{"proj", "--version"}, CommandLineAction::version, std::nullopt, ""},
      {{"--version", "--bogus"}, CommandLineAction::version, std::nullopt, ""},
      {{"--verbose"}, CommandLineAction::usage_error, std::nullopt, "unknown option '--verbose'"},
      {{"-"}, CommandLineAction::usage_error, std::nullopt, "unknown option '-'"},
      {{"--bogus", "--help"},
       CommandLineAction::usage_error,
       std::nullopt,
       "unknown option '--bogus'"},
      // After "--" a folder may start with a dash.
      {{"--", "-proj"}, CommandLineAction::run, "-proj", ""},
      {{"--", "--help"}, CommandLineAction::run, "--help", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine parsed = parse_command_line(c.args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.workspace, c.workspace);
    EXPECT_EQ(parsed.error, c.error);
  }
}

}  // namespace
}  // namespace pondrel
