/*
 * Sets a launch's files and its other workspace reads, as they are now, beside the texts stored as
 * approved, and boils the result down to what Run asks. review_launch takes the requested scope
 * and then the other, and hands the parsed configs to launch_reads to learn what else would be
 * read. Files and reads feed one overall state. An error while reading, parsing, checking or
 * gathering reads ends the review, so a caller gets no partial one. run_review then consumes the
 * finished review and keeps what needs an answer.
 */
#include "launch/launch_review.h"

#include <algorithm>

#include "launch/approval_store.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_paths.h"
#include "platform/digest.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

// Text the review can show line by line: UTF-8 without NUL.
bool is_text(std::string_view bytes) {
  return platform::is_valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos;
}

// An approved text that is empty still counts as approved: only a missing one gives "new".
std::string review_state(const std::optional<std::string>& approved, std::string_view current) {
  if (!approved) {
    return "new";
  }
  return *approved == current ? "approved" : "changed";
}

// "changed" outranks "new", which outranks "approved", whatever order the items come in: "new"
// then "changed" gives "changed", and a later "new" leaves it so.
void merge_state(LaunchReview& review, const std::string& state) {
  if (state != "approved" && review.state != "changed") {
    review.state = state;
  }
}

bool is_error(const LaunchFinding& finding) {
  return finding.level == "error";
}

}  // namespace

// Apart from hostAgentsConfig, entries are added whatever the config holds; its values choose only
// the wording. An entry alone does not show that the setting is in use.
std::vector<RiskCheck> risk_checks(const LaunchConfig& config) {
  std::vector<RiskCheck> checks;
  const auto add = [&](std::string_view field, std::string_view reason) {
    checks.push_back({std::string(field), std::string(reason)});
  };
  // Docker mounts writable unless "ro" is among the mode's options.
  const bool writable = std::ranges::any_of(config.volumes, [](const VolumeMapping& volume) {
    std::string_view options = volume.mode;
    while (true) {
      // The min turns "not found" into the end of the text, so the last option is compared like
      // the others. "z,ro" yields "z", then "ro": read-only. An empty mode yields one empty
      // option: writable.
      const std::size_t comma = std::min(options.find(','), options.size());
      if (options.substr(0, comma) == "ro") {
        return false;
      }
      if (comma == options.size()) {
        return true;
      }
      options.remove_prefix(comma + 1);
    }
  });
  add("volumes", writable ? "mounts a host folder read-write" : "mounts a host folder");
  const std::string_view bind = platform::trim_unicode_whitespace(config.bind);
  add("bind", bind == "0.0.0.0" || bind == "::" || bind.empty()
                  ? "publishes on every network interface"
                  : "changes where ports are published");
  add("ports", "publishes container ports on this machine");
  add("env", "passes values into the container");
  add("agentArgs", "changes the agent's own arguments");
  for (const char* field : {"agent", "yolo"}) {
    add(field, config.yolo ? "lets the agent act without asking" : "changes which agent runs");
  }
  add("embedDocker", "gives the container a Docker engine");
  add("gitAuth", "passes your Git credentials into the container");
  if (config.host_agents_config == "rw") {
    add("hostAgentsConfig", "lets the container change your agents' settings");
  }
  add("initScript", "runs a script as the container starts");
  add("unknownLines", "settings this app does not know; the launcher may act on them");
  return checks;
}

std::expected<LaunchReview, std::string> review_launch(const LaunchRef& ref) {
  const std::string& workspace = ref.workspace;
  const std::string& name = ref.name;
  LaunchReview review{"approved", {}, {}};
  std::vector<LaunchConfig> configs;
  for (const bool scope : {ref.shared, !ref.shared}) {
    auto text = read_launch_text({workspace, name, scope});
    if (!text) {
      return std::unexpected(text.error());
    }
    // No file: nothing is read from this scope (Run writes the selected one, as this app, first).
    if (!*text) {
      continue;
    }
    const std::string& current = **text;
    FileReview file;
    file.shared = scope;
    file.path = launch_file_path(workspace, name, scope).string();
    // What the launcher would read past the reader's cut is not reviewed: refused as a whole.
    auto config = parse_whole_launch_file({workspace, name, scope}, current);
    if (!config) {
      return std::unexpected(config.error());
    }
    file.current = std::move(*config);
    // Hashed from the same text that was parsed and compared, so the pin stands for what was
    // reviewed, not for a later read.
    file.fingerprint = launch_fingerprint(current);
    const auto approved = approved_text({workspace, name, scope});
    file.state = review_state(approved, current);
    if (file.state == "changed") {
      file.previous = parse_launch_file(*approved);
      file.line_endings_only = differ_in_line_ends_only(*approved, current);
    }
    if (file.state != "approved") {
      file.lines = changed_lines(approved, current, &file.lines_left_out);
    }
    auto findings = check_launch({workspace, name, scope}, file.current);
    if (!findings) {
      return std::unexpected(findings.error());
    }
    file.findings = std::move(*findings);
    file.checks = risk_checks(file.current);
    merge_state(review, file.state);
    // Copied before the move below empties `file`; launch_reads needs the configs after the loop.
    configs.push_back(file.current);
    review.files.push_back(std::move(file));
  }
  auto reads = launch_reads(workspace, configs);
  if (!reads) {
    return std::unexpected(reads.error());
  }
  for (const LaunchRead& read : *reads) {
    if (!read.content) {
      continue;
    }
    const auto approved = approved_read_text(workspace, read.relative);
    ReadReview item;
    item.state = review_state(approved, *read.content);
    // Approved reads are dropped here, while approved files stay in the review for run_review to
    // filter.
    if (item.state == "approved") {
      continue;
    }
    item.kind = read.kind;
    item.path = (std::filesystem::path(workspace) / read.relative).string();
    item.fingerprint = platform::sha256_hex(*read.content);
    // One side that is not text is enough, since a line diff needs both.
    item.binary = !is_text(*read.content) || (approved && !is_text(*approved));
    if (!item.binary) {
      item.lines = changed_lines(approved, *read.content, &item.lines_left_out);
      item.line_endings_only = approved && differ_in_line_ends_only(*approved, *read.content);
    }
    merge_state(review, item.state);
    review.reads.push_back(std::move(item));
  }
  return review;
}

RunReview run_review(LaunchReview review, bool shared) {
  RunReview run;
  run.state = std::move(review.state);
  run.reads = std::move(review.reads);
  for (FileReview& file : review.files) {
    // The findings of the file that runs show once, under the checks before running.
    if (file.shared == shared) {
      run.findings = std::move(file.findings);
      // Emptied so that the count below does not add these errors a second time. Taken before the
      // state is tested, so an approved file that runs still shows its findings.
      file.findings.clear();
    }
    if (file.state != "approved") {
      run.errors += static_cast<std::size_t>(std::ranges::count_if(file.findings, is_error));
      run.files.push_back(std::move(file));
    }
  }
  // Errors first: they are why the launch may fail.
  std::ranges::stable_partition(run.findings, is_error);
  run.errors += static_cast<std::size_t>(std::ranges::count_if(run.findings, is_error));
  // Errors alone make Run ask, even when the state is "approved"; lesser findings do not.
  run.ask = !run.files.empty() || !run.reads.empty() || run.errors > 0;
  return run;
}

}  // namespace pondrel
