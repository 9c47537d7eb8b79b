#pragma once

#include <string>

namespace pondrel {

// The one value shared between calls: the workspace captured at start, set before any
// command runs and never changed afterwards.
class AppState {
 public:
  explicit AppState(std::string initial_workspace = {})
      : initial_workspace_(std::move(initial_workspace)) {}

  // Read from any worker without a lock: nothing writes it after construction.
  const std::string& initial_workspace() const { return initial_workspace_; }

 private:
  const std::string initial_workspace_;
};

}  // namespace pondrel
