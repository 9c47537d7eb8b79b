#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace pondrel {

// One answer: a JSON value or an error text.
using CommandResult = std::expected<Json, std::string>;

// Answers worked out before anyone asked (start-up's reads, the engine probe), each serving the
// first call of its command with equal arguments. An answer is used once: later calls ask the
// disk again. It is dropped unused when a file command it does not survive runs, when its
// command is called with other arguments (the page went elsewhere), and once it is older than
// `fresh_for`, so a guess nobody took never answers a later question. Safe from any thread.
class PrefetchedAnswers {
 public:
  // Whether the answer still holds after the file command named here ran.
  using Survives = std::function<bool(std::string_view file_command)>;

  explicit PrefetchedAnswers(std::chrono::steady_clock::duration fresh_for);

  void keep(std::string_view command, Json args, std::shared_future<CommandResult> answer,
            Survives survives);

  // The kept answer for this call, taken out; nothing when none matches.
  std::optional<std::shared_future<CommandResult>> take(std::string_view command, const Json& args);

  // A file command ran that was not answered from here: what it may have changed is dropped.
  void file_command_ran(std::string_view command);

 private:
  struct Kept {
    std::string command;
    Json args;
    std::shared_future<CommandResult> answer;
    Survives survives;
    std::chrono::steady_clock::time_point made;
  };

  std::mutex mutex_;
  std::vector<Kept> kept_;
  std::chrono::steady_clock::duration fresh_for_;
};

}  // namespace pondrel
