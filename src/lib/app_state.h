#pragma once

#include <mutex>
#include <string>

namespace pondrel {

// The one value shared between calls: the workspace captured at start, set before any
// command runs and never changed afterwards.
class AppState {
 public:
  explicit AppState(std::string initial_workspace = {})
      : initial_workspace_(std::move(initial_workspace)) {}

  std::string initial_workspace() const {
    std::lock_guard lock(mutex_);
    return initial_workspace_;
  }

 private:
  mutable std::mutex mutex_;
  std::string initial_workspace_;
};

}  // namespace pondrel
