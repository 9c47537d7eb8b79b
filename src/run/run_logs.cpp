#include "run/run_logs.h"

#include <string>

#include "run/run_history.h"

namespace pondrel {

std::optional<std::filesystem::path> run_log_path(std::string_view id) {
  const auto history = run_history_path();
  if (!history || !is_run_id(id)) {
    return std::nullopt;
  }
  return history->parent_path() / "runs" / (std::string(id) + ".log");
}

}  // namespace pondrel
