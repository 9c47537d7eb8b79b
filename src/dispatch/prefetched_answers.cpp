/*
 * Keeps a list of futures made ahead of their calls and hands each one out at most once. keep()
 * appends with a timestamp; take() first drops what is too old, then removes and returns a match;
 * file_command_ran() drops what a file command may have made stale. One mutex guards the list.
 */
#include "dispatch/prefetched_answers.h"

#include <algorithm>
#include <utility>

namespace pondrel {

namespace {

// The page's arguments arrive in whatever member order it wrote them.
bool same_arguments(const Json& a, const Json& b) {
  // Converting to nlohmann::json sorts object members by key, so {"a":1,"b":2} equals
  // {"b":2,"a":1}; array order still counts.
  return nlohmann::json(a) == nlohmann::json(b);
}

}  // namespace

PrefetchedAnswers::PrefetchedAnswers(std::chrono::steady_clock::duration fresh_for)
    : fresh_for_(fresh_for) {}

void PrefetchedAnswers::keep(std::string_view command, Json args,
                             std::shared_future<CommandResult> answer, Survives survives) {
  const std::lock_guard lock(mutex_);
  kept_.push_back({std::string(command), std::move(args), std::move(answer), std::move(survives),
                   std::chrono::steady_clock::now()});
}

std::optional<std::shared_future<CommandResult>> PrefetchedAnswers::take(std::string_view command,
                                                                         const Json& args) {
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(kept_, [&](const Kept& kept) { return now - kept.made >= fresh_for_; });
  const auto hit = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) {
    return kept.command == command && same_arguments(kept.args, args);
  });
  if (hit == kept_.end()) {
    // A guess the page did not follow.
    std::erase_if(kept_, [command](const Kept& kept) { return kept.command == command; });
    return std::nullopt;
  }
  // The future may still be pending: it is handed over without waiting, so the lock is not held
  // while the answer is worked out.
  auto answer = std::move(hit->answer);
  kept_.erase(hit);
  return answer;
}

void PrefetchedAnswers::file_command_ran(std::string_view command) {
  const std::lock_guard lock(mutex_);
  // `survives` runs under the mutex, which is not recursive, so a predicate must not call back
  // into this object.
  std::erase_if(kept_, [command](const Kept& kept) { return !kept.survives(command); });
}

}  // namespace pondrel
