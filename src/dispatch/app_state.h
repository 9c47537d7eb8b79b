#pragma once

#include <string>

namespace pondrel {

// The one value shared between calls: the workspace captured at start and why a folder named
// on the command line was not taken, set before any command runs and never changed afterwards.
class AppState {
 public:
  explicit AppState(std::string initial_workspace = {}, std::string start_problem = {})
      : initial_workspace_(std::move(initial_workspace)),
        start_problem_(std::move(start_problem)) {}

  // Read from any worker without a lock: nothing writes them after construction.
  const std::string& initial_workspace() const { return initial_workspace_; }
  const std::string& start_problem() const { return start_problem_; }

 private:
  const std::string initial_workspace_;
  const std::string start_problem_;
};

}  // namespace pondrel
