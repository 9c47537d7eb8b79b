/*
 * Runs a table of argument lists through parse_app_options and compares the action, workspace and
 * error text it returns with those expected for each row.
 */
#include "app/app_options.h"

#include <gtest/gtest.h>

namespace pondrel {
namespace {

TEST(AppOptions, OptionsComeBeforeAnyWindow) {
  struct Case {
    std::vector<std::string> args;
    AppAction action;
    std::optional<std::string> workspace;
    std::string error;
  };
  // The first option that settles the action wins: `--version --bogus` is still version with no
  // error, while `--bogus --help` is a usage error. A second folder is ignored, and a folder given
  // before `--version` is dropped, so only run rows carry a workspace.
  const Case cases[] = {
      {{}, AppAction::run, std::nullopt, ""},
      {{"proj"}, AppAction::run, "proj", ""},
      {{"proj", "other"}, AppAction::run, "proj", ""},
      {{"--help"}, AppAction::help, std::nullopt, ""},
      {{"-h"}, AppAction::help, std::nullopt, ""},
      {{"proj", "--version"}, AppAction::version, std::nullopt, ""},
      {{"--version", "--bogus"}, AppAction::version, std::nullopt, ""},
      {{"--verbose"}, AppAction::usage_error, std::nullopt, "unknown option '--verbose'"},
      {{"-"}, AppAction::usage_error, std::nullopt, "unknown option '-'"},
      {{"--bogus", "--help"}, AppAction::usage_error, std::nullopt, "unknown option '--bogus'"},
      // After "--" a folder may start with a dash.
      {{"--", "-proj"}, AppAction::run, "-proj", ""},
      {{"--", "--help"}, AppAction::run, "--help", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const AppOptions parsed = parse_app_options(c.args);
    // EXPECT rather than ASSERT, so a mismatch still lets the other fields and the later rows be
    // checked.
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.workspace, c.workspace);
    EXPECT_EQ(parsed.error, c.error);
  }
}

}  // namespace
}  // namespace pondrel
