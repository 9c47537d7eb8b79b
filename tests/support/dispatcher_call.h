#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string_view>

#include "dispatch/dispatcher.h"

namespace pondrel::test {

// Dispatches and waits for the single answer, failing when a second one arrives.
inline CommandResult call(Dispatcher& dispatcher, std::string_view name, const Json& args) {
  auto answers = std::make_shared<std::atomic<int>>(0);
  std::promise<CommandResult> promise;
  auto future = promise.get_future();
  dispatcher.dispatch(name, args, [&promise, answers](CommandResult result) {
    if (answers->fetch_add(1) == 0) {
      promise.set_value(std::move(result));
    } else {
      ADD_FAILURE() << "answered twice";
    }
  });
  return future.get();
}

}  // namespace pondrel::test
