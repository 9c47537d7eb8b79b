/*
 * Turns a run kept in the history back into a launch record and measures how it differs from the
 * launch file of today. launch_from_run finds the run, parses its text, then reads the present
 * file, which both fills the masked values and serves as the base of the comparison. The first
 * step that fails ends the command with its reason.
 */
#include "app/launch_from_run.h"

#include <algorithm>
#include <optional>

#include "launch/launch_file_writer.h"
#include "launch/launch_paths.h"
#include "launch/launch_store.h"
#include "run/run_history.h"

namespace pondrel {

LaunchConfig restore_hidden_values(LaunchConfig from_run, const LaunchConfig* now,
                                   std::vector<std::string>& lost_hidden) {
  for (EnvVar& var : from_run.env) {
    // A hidden variable whose value is not the mask keeps the value it has.
    if (!var.hidden || var.value != kMaskedValue) {
      continue;
    }
    const EnvVar* kept = nullptr;
    if (now != nullptr) {
      const auto found = std::ranges::find(now->env, var.key, &EnvVar::key);
      // With duplicate keys the first entry counts, whether or not it is still hidden.
      kept = found == now->env.end() ? nullptr : &*found;
    }
    if (kept != nullptr) {
      var.value = kept->value;
    } else {
      // Emptied so that the mask itself is not taken for a real value.
      var.value.clear();
      lost_hidden.push_back(var.key);
    }
  }
  return from_run;
}

std::expected<LaunchFromRun, std::string> launch_from_run(const std::string& workspace,
                                                          const std::string& run_id) {
  const auto found = find_run(run_id);
  if (!found) {
    return std::unexpected(found.error());
  }
  // The outer result fails when the lookup does; the inner one is empty when no run has this id.
  if (!*found) {
    return std::unexpected("No run " + run_id + " in the history");
  }
  const RunRecord& run = (*found)->run;
  if (run.kind != "run" || run.workspace != workspace) {
    return std::unexpected("The run " + run_id + " did not start a launch of " + workspace);
  }
  if (run.text.empty()) {
    return std::unexpected("The run of \"" + run.launch + "\" had no launch file");
  }
  if (run.text_cut) {
    return std::unexpected("The history kept only the start of the launch text of \"" + run.launch +
                           "\": it cannot be used again");
  }
  LaunchFromRun out;
  out.ref = LaunchRef{.workspace = workspace, .name = run.launch, .shared = run.scope == "shared"};
  auto from_run = parse_whole_launch_file(out.ref, run.text);
  if (!from_run) {
    return std::unexpected(from_run.error());
  }
  // The launch as it is now: its hidden values, and what the change is measured from.
  auto now_text = read_launch_text(out.ref);
  if (!now_text) {
    return std::unexpected(now_text.error());
  }
  // No file leaves `now` empty, so masked values end up in `lost_hidden`. A file that does not
  // parse is an error instead, or its values would be reported as lost.
  std::optional<LaunchConfig> now;
  if (*now_text) {
    auto parsed = parse_whole_launch_file(out.ref, **now_text);
    if (!parsed) {
      return std::unexpected(parsed.error());
    }
    now = std::move(*parsed);
  }
  out.config = restore_hidden_values(std::move(*from_run), now ? &*now : nullptr, out.lost_hidden);
  std::size_t left_out = 0;
  // Compares with the rendered config, not `run.text`, which still holds the masks.
  out.changes = changed_lines(now_text->value_or(""), render_launch_file(out.config), &left_out);
  out.changes_left_out = static_cast<std::uint32_t>(left_out);
  return out;
}

}  // namespace pondrel
