#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pondrel::platform {

// Every external program goes through this unit: started directly with an argument vector,
// never through a shell, by its absolute path: found through PATH's absolute folders unless its
// name holds a slash, before any change of folder. A program not found is an error naming it.

struct RunOptions {
  // Folder the program starts in; unset: ours.
  std::optional<std::filesystem::path> working_dir;
  // When set, the program and everything it started in its process group are killed this long
  // after the start, and the run ends without waiting for their output.
  std::optional<std::chrono::milliseconds> time_limit;
  // When set, each output is kept up to this many bytes; a program that writes more is killed
  // with its process group and the run ends.
  std::optional<std::size_t> output_limit;
  // Changes to the environment the program inherits: a value sets the variable, none removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // A stop request kills the program with its process group and ends the run.
  std::stop_token stop;
};

struct ProcessResult {
  std::optional<int> exit_code;  // set when the program exited
  std::optional<int> signal;     // set when a signal ended it
  bool timed_out = false;        // killed at the time limit
  bool output_overflow = false;  // killed for writing more than the output limit
  bool stopped = false;          // killed on a stop request
  std::string out;               // standard output, raw bytes
  std::string err;               // standard error, raw bytes

  bool succeeded() const { return exit_code == 0; }
};

// Runs a program with standard input from /dev/null, captures both outputs concurrently and
// waits for it. Fails with the OS error text only when the program cannot be started.
std::expected<ProcessResult, std::string> run_process(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      const RunOptions& options = {});

// Starts a program that inherits our standard input, output and error, without waiting for it.
// A background thread reaps it when it ends, so no zombie is left behind, and then calls
// `ended` (when given) there with how it ended; what `ended` throws is dropped.
using ProcessEnded = std::function<void(const ProcessResult&)>;
std::expected<void, std::string> start_process(const std::string& program,
                                               const std::vector<std::string>& args,
                                               ProcessEnded ended = {});

// The file that starting `name` would run: `name` itself when it holds a slash, else the first
// executable regular file of that name in a PATH folder. Empty and relative PATH entries are
// skipped: they mean wherever the program is started, a workspace for some.
std::optional<std::filesystem::path> find_program(std::string_view name);

// PATH without its empty and relative entries, for a script that looks programs up itself;
// nullopt when PATH holds none (or is unset).
std::optional<std::string> absolute_search_path();

}  // namespace pondrel::platform
