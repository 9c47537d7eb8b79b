/*
 * Asks the docker and podman programs which running containers mount a workspace, and stops one of
 * them on request. Listing runs `ps` for the ids, one `inspect` for all of them, parses a line per
 * container and keeps those with a mount inside the workspace, each engine on its own thread.
 * Stopping inspects and checks the mounts first, then runs `stop`, inspects again and falls back
 * to `kill`. Every engine call goes through ask_container_engine, which bounds its time and
 * output, and nothing is remembered between calls.
 */
#include "engine/engine_containers.h"

#include <algorithm>
#include <thread>

#include "json/json.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

// The id first and plain: podman reads `{{.Id}}` alone as its own `.ID`, docker as the key of
// its JSON. The rest is one JSON array, so that no name or path can break the line apart.
constexpr std::string_view kInspectFormat =
    "{{.Id}} [{{json .Name}},{{json .Config.Image}},{{json .State.Status}},"
    "{{json .State.StartedAt}},{{json .Mounts}}]";

// A few hundred containers with their mounts; an engine that writes more is not answering.
constexpr std::size_t kContainerOutputLimit = std::size_t{4} * 1024 * 1024;

// Resolves symlinks and `..` as far as the path exists, so two spellings of a folder give the same
// parts; when that fails, the path is normalised as text only. Empty parts are dropped because a
// trailing slash yields one: `/a/b/` and `/a/b` both become `/`, `a`, `b`.
std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(path, error);
  std::vector<std::string> parts;
  for (const auto& part : error ? path.lexically_normal() : canonical) {
    if (!part.empty() && part != ".") {
      parts.push_back(part.string());
    }
  }
  return parts;
}

// The program's output when it ran to its end in time, whatever its exit status.
std::optional<platform::ProcessResult> ask_container_engine(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args,
                                                            std::chrono::milliseconds limit) {
  platform::RunOptions options;
  options.time_limit = limit;
  options.output_limit = kContainerOutputLimit;
  auto result = platform::run_process(program.string(), args, options);
  // Output cut short by the time or size limit is thrown away, since a partial list would look
  // like a complete one. The exit status is left for the callers to judge, because they differ in
  // what they accept.
  if (!result || result->timed_out || result->output_overflow || result->stopped) {
    return std::nullopt;
  }
  return std::move(*result);
}

// `--type container` keeps an image or volume of the same name from being described instead, and
// `--` ends the options, so the refs after it are read as names only.
std::vector<std::string> inspect_args(const std::vector<std::string>& refs) {
  std::vector<std::string> args = {
      "inspect", "--type", "container", "--format", std::string(kInspectFormat), "--"};
  args.insert(args.end(), refs.begin(), refs.end());
  return args;
}

// Lines that do not parse are skipped, so the result may be shorter than the list of refs asked
// for. The two std::min calls cover a last line without a newline: for "a\nb" the first pass
// removes 2 characters, and the second finds no newline, takes "b" and removes the 1 that is left.
std::vector<EngineContainer> parse_inspected_lines(std::string_view engine, std::string_view text) {
  std::vector<EngineContainer> containers;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    if (auto container = parse_inspected_container(engine, text.substr(0, end))) {
      containers.push_back(std::move(*container));
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return containers;
}

// The engine's running containers that mount `workspace`; nullopt when it is not installed or
// did not answer `ps`. A container gone between `ps` and `inspect` is simply not listed.
std::optional<std::vector<EngineContainer>> containers_mounting(
    std::string_view engine, const std::filesystem::path& workspace) {
  const auto program = platform::find_program(engine);
  if (!program) {
    return std::nullopt;
  }
  const auto listed =
      ask_container_engine(*program, {"ps", "--quiet", "--no-trunc"}, container_list_time_limit);
  // `ps` must succeed: an engine whose daemon is unreachable would otherwise count as one that
  // answered with no containers.
  if (!listed || !listed->succeeded()) {
    return std::nullopt;
  }
  std::vector<std::string> ids;
  std::string_view text = listed->out;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    // Trimming comes before the check because is_container_ref accepts no whitespace, so a line
    // ending in "\r\n" would otherwise be lost.
    const auto id = platform::trim_unicode_whitespace(text.substr(0, end));
    if (is_container_ref(id)) {
      ids.emplace_back(id);
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  std::vector<EngineContainer> found;
  // An empty list, not nullopt: the engine did answer. Returning here also avoids running
  // `inspect` without a container, which is a usage error.
  if (ids.empty()) {
    return found;
  }
  const auto inspected =
      ask_container_engine(*program, inspect_args(ids), container_list_time_limit);
  // The exit status is deliberately not tested here: `inspect` fails as a whole when one id is
  // gone, yet still prints the lines of the others.
  if (!inspected) {
    return std::nullopt;
  }
  for (auto& container : parse_inspected_lines(engine, inspected->out)) {
    if (std::ranges::any_of(container.mounts, [&](const std::string& source) {
          return path_within(source, workspace);
        })) {
      found.push_back(std::move(container));
    }
  }
  return found;
}

// The first line of the error output, at most 400 bytes, for use in a message. Trimming first
// keeps a leading blank line from making the text empty, and std::min also covers a text with no
// newline.
std::string engine_error(const platform::ProcessResult& result) {
  const std::string text = platform::to_utf8_lossy(result.err);
  const auto trimmed = platform::trim_unicode_whitespace(text);
  return std::string(trimmed.substr(0, std::min(trimmed.find('\n'), std::size_t{400})));
}

}  // namespace

// Relative paths are refused because their meaning depends on the current directory. The size test
// must come first, as std::equal reads as many parts from `inner` as `folder` has. For `/a/b/c` in
// `/a/b`, 4 parts against 3, the first three match; equal paths match too.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& folder) {
  if (!inner.is_absolute() || !folder.is_absolute()) {
    return false;
  }
  const auto inner_parts = path_components(inner);
  const auto folder_parts = path_components(folder);
  return inner_parts.size() >= folder_parts.size() &&
         std::equal(folder_parts.begin(), folder_parts.end(), inner_parts.begin());
}

// The first character must be a letter or digit, so a ref such as `-f` is refused. The ranges are
// spelled out to stay ASCII whatever the locale, and the empty test must precede front().
bool is_container_ref(std::string_view ref) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  return !ref.empty() && ref.size() <= 256 && plain(ref.front()) &&
         std::ranges::all_of(ref,
                             [&](char c) { return plain(c) || c == '_' || c == '.' || c == '-'; });
}

// Reads fixed columns, then applies the zone. "1970-01-02T00:00:00+01:00" is day 1, so 86400 + 0 -
// 3600 = 82800. Results that are not positive or do not fit 32 bits give nullopt.
std::optional<std::uint32_t> parse_engine_time(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, then optional fractions, then Z or ±HH:MM.
  const auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    if (at + count > text.size()) {
      return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') {
        return std::nullopt;
      }
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto year = digits(0, 4);
  const auto month = digits(5, 2);
  const auto day = digits(8, 2);
  const auto hour = digits(11, 2);
  const auto minute = digits(14, 2);
  const auto second = digits(17, 2);
  // The digit tests must stay ahead of the separator tests: once `second` was read, the text has
  // at least 19 characters, so the indexes up to 16 exist. Second 60, a leap second, is accepted
  // and counts as the start of the next minute.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':' || *hour > 23 ||
      *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      ++at;
    }
  }
  // Fractions were skipped without rounding. A zone is required, as a time without one names no
  // definite instant, and nothing may follow it.
  int offset = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const auto offset_hours = digits(at + 1, 2);
    const auto offset_minutes = digits(at + 4, 2);
    if (!offset_hours || !offset_minutes || text[at + 3] != ':' || at + 6 != text.size()) {
      return std::nullopt;
    }
    // A zone ahead of UTC has a positive offset, which is subtracted below to get back to UTC.
    offset = (text[at] == '+' ? 1 : -1) * (*offset_hours * 3600 + *offset_minutes * 60);
  } else if (at + 1 != text.size() || text[at] != 'Z') {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Catches what the digit tests let through, such as month 13 or 31 April.
  if (!date.ok()) {
    return std::nullopt;
  }
  const std::int64_t time_of_day =
      std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + *second;
  // Worked out in 64 bits so that early and far years reach the range check without overflow; the
  // upper bound falls in the year 2106.
  const std::int64_t seconds =
      std::int64_t{std::chrono::sys_days(date).time_since_epoch().count()} * 86400 + time_of_day -
      offset;
  // Docker's time of a container never started is year 1.
  if (seconds <= 0 || seconds > std::int64_t{UINT32_MAX}) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(seconds);
}

// An id holds no space, so the first space ends it and the rest of the line must be the JSON
// array, whatever spaces the names inside contain.
std::optional<EngineContainer> parse_inspected_container(std::string_view engine,
                                                         std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || !is_container_ref(line.substr(0, space))) {
    return std::nullopt;
  }
  const auto parsed = parse_json_strict(line.substr(space + 1));
  if (!parsed) {
    return std::nullopt;
  }
  const Json& fields = parsed->value;
  // The count, order and types mirror kInspectFormat: change both together, with the indexes
  // below. Mounts may be null because Go writes a nil list that way.
  if (!fields.is_array() || fields.size() != 5 || !fields[0].is_string() ||
      !fields[1].is_string() || !fields[2].is_string() || !fields[3].is_string() ||
      !(fields[4].is_array() || fields[4].is_null())) {
    return std::nullopt;
  }
  EngineContainer container;
  container.engine = engine;
  container.id = line.substr(0, space);
  container.name = fields[0].get<std::string>();
  // Docker's names start with a slash, podman's do not.
  if (container.name.starts_with('/')) {
    container.name.erase(0, 1);
  }
  container.image = fields[1].get<std::string>();
  container.state = fields[2].get<std::string>();
  container.started = parse_engine_time(fields[3].get<std::string>()).value_or(0);
  if (fields[4].is_array()) {
    for (const Json& mount : fields[4]) {
      // Mounts without a host path, such as a tmpfs, have a missing or empty Source and are
      // skipped.
      const auto source = mount.is_object() ? mount.find("Source") : mount.end();
      if (source != mount.end() && source->is_string() && !source->get<std::string>().empty()) {
        container.mounts.push_back(source->get<std::string>());
      }
    }
  }
  return container;
}

WorkspaceContainers list_workspace_containers(const std::filesystem::path& workspace) {
  // Each thread writes only its own slot, so no lock is needed. The inner scope joins the threads
  // as it closes, so every slot is final before the merge reads it.
  std::array<std::optional<std::vector<EngineContainer>>, kContainerEngines.size()> answers;
  {
    // Asked at once: a remote daemon that does not answer must not delay the other engine.
    std::vector<std::jthread> asking;
    for (std::size_t i = 0; i < kContainerEngines.size(); ++i) {
      asking.emplace_back(
          [&, i] { answers.at(i) = containers_mounting(kContainerEngines.at(i), workspace); });
    }
  }
  WorkspaceContainers result;
  // Merging in the order of kContainerEngines makes the result independent of which engine replied
  // first; a container listed by both stays under docker.
  for (std::size_t i = 0; i < kContainerEngines.size(); ++i) {
    if (!answers.at(i)) {
      continue;
    }
    result.engines.emplace_back(kContainerEngines.at(i));
    for (auto& container : *answers.at(i)) {
      // A `docker` that is podman's stand-in lists the same containers again.
      if (std::ranges::none_of(result.containers, [&](const EngineContainer& seen) {
            return seen.id == container.id;
          })) {
        result.containers.push_back(std::move(container));
      }
    }
  }
  return result;
}

std::expected<void, std::string> stop_workspace_container(const std::filesystem::path& workspace,
                                                          std::string_view engine,
                                                          std::string_view id) {
  // Checked before find_program, so the caller's text can only select one of the listed engines,
  // not any program on the path.
  if (std::ranges::find(kContainerEngines, engine) == kContainerEngines.end()) {
    return std::unexpected("Unknown container engine: " + std::string(engine));
  }
  if (!is_container_ref(id)) {
    return std::unexpected("Not a container id or name: " + std::string(id));
  }
  const auto program = platform::find_program(engine);
  if (!program) {
    return std::unexpected(std::string(engine) + " is not installed");
  }
  const std::vector<std::string> ref = {std::string(id)};
  // The container as it is now; nullopt when the engine does not describe it, with its words.
  std::string engine_said;
  // Three outcomes: an error when the engine is silent or unreadable, nullopt when it ran but
  // reported failure, and otherwise the container. It is called before and after the stop, so
  // `engine_said` holds the words of the latest failure.
  const auto inspect = [&]() -> std::expected<std::optional<EngineContainer>, std::string> {
    const auto answer =
        ask_container_engine(*program, inspect_args(ref), container_list_time_limit);
    if (!answer) {
      return std::unexpected(std::string(engine) + " did not answer in time");
    }
    if (!answer->succeeded()) {
      engine_said = engine_error(*answer);
      return std::nullopt;
    }
    auto containers = parse_inspected_lines(engine, answer->out);
    if (containers.size() != 1) {
      return std::unexpected(std::string(engine) + " described the container " + std::string(id) +
                             " in a way this app does not read");
    }
    return std::move(containers.front());
  };
  const auto before = inspect();
  if (!before) {
    return std::unexpected(before.error());
  }
  if (!*before) {
    return std::unexpected(std::string(engine) + " could not find the container " +
                           std::string(id) + ": " + engine_said);
  }
  const EngineContainer& container = **before;
  if (std::ranges::none_of(container.mounts, [&](const std::string& source) {
        return path_within(source, workspace);
      })) {
    return std::unexpected("The container " + container.name + " does not mount the workspace " +
                           workspace.string() + ": it was not stopped");
  }
  const std::string grace = std::to_string(container_stop_grace.count());
  // Uses the id that `inspect` reported, not the caller's ref, which may be a name, so the
  // container acted on is the one whose mounts were checked. The limit is 10 s of grace plus 10 s,
  // so the program is not cut off while the container is still shutting down.
  const auto stopped = ask_container_engine(*program, {"stop", "-t", grace, "--", container.id},
                                            container_stop_grace + container_list_time_limit);
  const auto after = inspect();
  // The state decides, not the exit status of `stop`. A container that is no longer found, as when
  // it is removed on exit, counts as stopped; if `inspect` itself gives an error, the kill goes
  // ahead.
  if (after && (!*after || (*after)->state != "running")) {
    return {};
  }
  const auto killed =
      ask_container_engine(*program, {"kill", "--", container.id}, container_list_time_limit);
  if (killed && killed->succeeded()) {
    return {};
  }
  // The kill's words are preferred as the latest; the stop's are used when the kill gave no
  // answer, and null means neither did.
  const auto* failed = killed ? &*killed : (stopped ? &*stopped : nullptr);
  return std::unexpected("Could not stop the container " + container.name +
                         (failed ? ": " + engine_error(*failed)
                                 : ": " + std::string(engine) + " did not answer in time"));
}

}  // namespace pondrel
