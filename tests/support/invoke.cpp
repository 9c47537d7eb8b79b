/*
 * Runs the pondrel-invoke binary for tests, either directly with an argument vector, which needs
 * no shell quoting, or as a quoted command-line prefix that gives the tool a HOME of its own.
 */
#include "support/invoke.h"

#include <stdexcept>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace pondrel::test {

InvokeResult invoke(const std::string& command, const std::string& args_json) {
  const auto run = platform::run_process(PONDREL_INVOKE_PATH, {command, args_json});
  if (!run) {
    throw std::runtime_error("pondrel-invoke did not start: " + run.error());
  }
  InvokeResult result;
  result.exit_code = run->exit_code.value_or(-1);
  result.answer = result.exit_code == 0 ? run->out : run->err;
  // One newline at most goes, so a printed "null\n" is compared as "null".
  if (result.answer.ends_with('\n')) {
    result.answer.pop_back();
  }
  return result;
}

std::string invoke_command_line(const std::filesystem::path& home) {
  // XDG_STATE_HOME and XDG_CONFIG_HOME empty: the run history and the preferences go below that
  // HOME too.
  return "HOME=" + shell_quote(home.string()) +
         " XDG_STATE_HOME= XDG_CONFIG_HOME= " + shell_quote(PONDREL_INVOKE_PATH);
}

}  // namespace pondrel::test
