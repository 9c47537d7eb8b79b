#pragma once

#include <filesystem>
#include <string>

// The pondrel-invoke tool, as the unit tests run it.
namespace pondrel::test {

// One command through pondrel-invoke, in this process's environment: its exit status and the
// answer it printed (the JSON value on success, the error text on failure).
struct InvokeResult {
  int exit_code = -1;
  std::string answer;
};
InvokeResult invoke(const std::string& command, const std::string& args_json = "{}");

// The start of a shell command line running pondrel-invoke with HOME set to `home`, for
// run_program; its arguments follow.
std::string invoke_command_line(const std::filesystem::path& home);

}  // namespace pondrel::test
