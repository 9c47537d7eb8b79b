/*
 * Keeps a run's terminal output as `<id>.log` in a folder beside the run history and hands it out
 * rendered and masked. prepare_run_log makes the empty log, read_run_log answers a piece of it
 * from an offset that the caller passes back, and trim_run_logs cuts and removes ended runs' logs
 * to keep the limits. Whether a run is live comes from its lock, and from the history where the
 * lock says nothing; a log is cut here only once its run counts as ended. logs_mutex covers cuts
 * and removals, hidden_mutex the two in-memory maps, and neither is taken while the other is held.
 */
#include "run/run_logs.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "launch/approval_store.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_store.h"
#include "platform/desktop_os.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "run/live_runs.h"
#include "run/run_history.h"

namespace pondrel {

namespace {

constexpr std::string_view kLogsFolder = "runs";
constexpr std::string_view kLogSuffix = ".log";
constexpr mode_t kLogMode = 0600;
// The first line that `script` writes to its log; read_log_at leaves it out of the text.
constexpr std::string_view kScriptHeader = "Script started on ";

// Cuts and removals happen one at a time: a read may cut the log that a trim looks at.
std::mutex logs_mutex;

// Values held in memory only; never written anywhere.
std::mutex hidden_mutex;
// By run id, as remember_hidden_values was given them; like `owners` below, read and changed only
// under hidden_mutex.
std::map<std::string, std::vector<std::string>, std::less<>> started_hidden;

// The launch a run's log belongs to; a run's record never changes, so it is asked once.
struct LogOwner {
  std::string kind;
  std::string workspace;
  std::string launch;
  // "local", "shared" or empty; hidden_values looks at both launch files when it is empty.
  std::string scope;
};
std::map<std::string, LogOwner, std::less<>> owners;

std::string log_name(std::string_view id) {
  return std::string(id) + std::string(kLogSuffix);
}

// Other names in the folder give nullopt, so trim_run_logs neither counts nor removes those files.
std::optional<std::string_view> log_id(std::string_view name) {
  if (!name.ends_with(kLogSuffix)) {
    return std::nullopt;
  }
  const std::string_view id = name.substr(0, name.size() - kLogSuffix.size());
  return is_run_id(id) ? std::optional(id) : std::nullopt;
}

// Live while its lock is held; without a lock to ask, until its end is recorded.
bool is_live(std::string_view id, const RunLivenessMap& live,
             const std::map<std::string, RunProgress, std::less<>>& progress) {
  // A lock that is `waiting` does not settle the question, so it falls through to the history as a
  // missing one does.
  if (const auto lock = live.find(id); lock != live.end() && lock->second != RunLiveness::waiting) {
    return lock->second == RunLiveness::live;
  }
  const auto run = progress.find(id);
  // A run that the history does not know counts as ended.
  return run != progress.end() && !run->second.ended;
}

std::optional<std::uint64_t> size_beneath(int folder_fd, std::string_view name) {
  // O_NONBLOCK keeps the open from hanging should the name be a pipe without a writer.
  const auto fd = platform::open_beneath(folder_fd, name, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    return std::nullopt;
  }
  const auto size = platform::file_size(fd->get());
  return size ? std::optional(*size) : std::nullopt;
}

void add_hidden(std::vector<std::string>& values, const std::vector<EnvVar>& env) {
  for (const EnvVar& variable : env) {
    if (variable.hidden && !variable.value.empty()) {
      values.push_back(variable.value);
    }
  }
}

// Asks `owners` first, then the history's start records. hidden_mutex is let go while the file is
// read, so two threads may both look; emplace then keeps the first answer. A failure is not
// remembered, so the next call looks again.
std::optional<LogOwner> owner_of(std::string_view id) {
  {
    const std::lock_guard lock(hidden_mutex);
    if (const auto found = owners.find(id); found != owners.end()) {
      return found->second;
    }
  }
  const auto records = read_run_records();
  if (!records) {
    return std::nullopt;
  }
  const auto record = std::find_if(records->begin(), records->end(),
                                   [&](const RunRecord& run) { return run.id == id; });
  if (record == records->end()) {
    return std::nullopt;
  }
  LogOwner owner{record->kind, record->workspace, record->launch, record->scope};
  const std::lock_guard lock(hidden_mutex);
  owners.emplace(std::string(id), owner);
  return owner;
}

// What is masked in a run's output: what it started with, as far as this process knows, and
// the launch file's hidden values as approved and as they are now. A value changed since, in a
// later process, is the one that may be missed.
std::vector<std::string> hidden_values(std::string_view id, const LogOwner& owner) {
  std::vector<std::string> values;
  {
    const std::lock_guard lock(hidden_mutex);
    if (const auto found = started_hidden.find(id); found != started_hidden.end()) {
      values = found->second;
    }
  }
  if (owner.kind != "run" || owner.launch.empty()) {
    return values;
  }
  for (const bool shared : {false, true}) {
    // A known scope leaves one pass: "shared" skips false, "local" skips true.
    if (!owner.scope.empty() && shared != (owner.scope == "shared")) {
      continue;
    }
    if (const auto approved = approved_text({owner.workspace, owner.launch, shared})) {
      add_hidden(values, parse_launch_file(*approved).env);
    }
    if (const auto current = load_launch({owner.workspace, owner.launch, shared})) {
      add_hidden(values, current->env);
    }
  }
  return values;
}

// Spans move over as they are: two neighbours of one style stay two spans.
void append_spans(std::vector<OutputSpan>& to, std::vector<OutputSpan>&& spans) {
  to.insert(to.end(), std::make_move_iterator(spans.begin()), std::make_move_iterator(spans.end()));
}

}  // namespace

// The id check comes before the path is built: 16 hex digits hold no separator or dots, so the
// name stays inside the logs folder.
std::optional<std::filesystem::path> run_log_path(std::string_view id) {
  const auto history = run_history_path();
  if (!history || !is_run_id(id)) {
    return std::nullopt;
  }
  return history->parent_path() / kLogsFolder / log_name(id);
}

std::expected<std::filesystem::path, std::string> prepare_run_log(std::string_view id) {
  const auto path = run_log_path(id);
  if (!path) {
    return std::unexpected(std::string("No folder to keep the run's output in"));
  }
  auto folder = open_run_files_folder(kLogsFolder);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  // The log is made empty with its owner-only mode before any output goes into it.
  if (auto made = platform::write_new_file(folder->get(), log_name(id), "", kLogMode); !made) {
    return std::unexpected(path->string() + ": " + made.error().text);
  }
  return *path;
}

// Keeps the first and last per_run / 2 bytes with a marker line between; false when the log is
// short enough already. With per_run 100 and a log of 250 bytes, the head is bytes 0 to 49 and the
// tail 200 to 249; if the tail's first line feed is its tenth byte, 40 bytes of it stay and the
// marker says 250 - 50 - 40 = 160.
std::expected<bool, std::string> cut_run_log(int folder_fd, std::string_view name,
                                             std::uint64_t per_run) {
  const auto fd = platform::open_beneath(folder_fd, name, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    return std::unexpected(std::string(name) + ": " + fd.error().text);
  }
  const auto size = platform::file_size(fd->get());
  if (!size) {
    return std::unexpected(std::string(name) + ": " + size.error().text);
  }
  if (*size <= per_run) {
    return false;
  }
  const std::uint64_t half = per_run / 2;
  auto head = platform::read_at(fd->get(), 0, half);
  // *size is above per_run here, so the subtraction cannot wrap.
  auto tail = platform::read_at(fd->get(), *size - half, half);
  if (!head || !tail) {
    return std::unexpected(std::string(name) + ": " + (head ? tail : head).error().text);
  }
  // The newest part starts with a whole line where it can.
  if (const std::size_t line = tail->find('\n'); line != std::string::npos) {
    tail->erase(0, line + 1);
  }
  const std::uint64_t dropped = *size - head->size() - tail->size();
  std::string text = std::move(*head);
  text += kLogCutMarker;
  text += std::to_string(dropped);
  text += " bytes.]\n";
  text += *tail;
  if (auto written = platform::replace_file(folder_fd, name, text, kLogMode); !written) {
    return std::unexpected(std::string(name) + ": " + written.error().text);
  }
  return true;
}

void trim_run_logs(const RunLogLimits& limits) {
  const std::lock_guard lock(logs_mutex);
  const auto folder = open_run_files_folder(kLogsFolder);
  if (!folder) {
    return;
  }
  const auto names = platform::list_dir(folder->get());
  // Asked before the history is read, as list_runs does.
  const RunLivenessMap live = probe_live_runs();
  const auto records = read_run_records();
  const auto progress = read_run_progress();
  // Nothing is touched unless all three could be read: with no records at hand, each log would
  // look like one of an unknown run and be removed below.
  if (!names || !records || !progress) {
    return;
  }
  std::set<std::string_view> logs;
  for (const std::string& name : *names) {
    if (const auto id = log_id(name)) {
      logs.insert(*id);
    }
  }
  // Logs whose run the history knows. The insert also skips a second record of the same id, which
  // would count its log twice.
  std::set<std::string_view> in_history;
  std::size_t count = 0;
  std::uint64_t total = 0;
  bool full = false;
  for (auto record = records->rbegin(); record != records->rend(); ++record) {
    const std::string_view id = record->id;
    if (!logs.contains(id) || !in_history.insert(id).second) {
      continue;
    }
    const std::string name = log_name(id);
    // A live run's log counts against the limits but is neither cut nor removed, even once `full`
    // is set, as it may still grow.
    if (is_live(id, live, *progress)) {
      ++count;
      total += size_beneath(folder->get(), name).value_or(0);
      continue;
    }
    (void)cut_run_log(folder->get(), name, limits.per_run);
    // Asked after the cut, which changes the size.
    const std::uint64_t size = size_beneath(folder->get(), name).value_or(0);
    // Once one does not fit, every older one goes too: the newest are kept, not the smallest.
    full = full || count >= limits.count || total + size > limits.total;
    // With a total of 100 and ended logs of 60, 50 and 10, newest first, the 60 stays, 60 + 50 is
    // over and sets `full`, and the 10 goes too although it would have fitted.
    if (full) {
      (void)platform::remove_file(folder->get(), name);
      continue;
    }
    ++count;
    total += size;
  }
  for (const std::string_view id : logs) {
    if (!in_history.contains(id)) {
      (void)platform::remove_file(folder->get(), log_name(id));
    }
  }
}

// A second call for the same id replaces the values, it does not add to them.
void remember_hidden_values(std::string_view id, const std::vector<EnvVar>& env) {
  std::vector<std::string> values;
  add_hidden(values, env);
  const std::lock_guard lock(hidden_mutex);
  started_hidden.insert_or_assign(std::string(id), std::move(values));
}

std::expected<RunLogRead, std::string> read_log_at(int fd, std::uint64_t offset, bool live,
                                                   const std::vector<std::string>& hidden,
                                                   std::uint64_t per_run, std::size_t limit) {
  const auto size = platform::file_size(fd);
  if (!size) {
    return std::unexpected(size.error().text);
  }
  RunLogRead read;
  read.kept = true;
  read.live = live;
  read.size = *size;
  // cut_run_log puts the marker right after the first per_run / 2 bytes, so only that place is
  // looked at; per_run must be the value the log was cut with.
  if (*size > per_run / 2) {
    const auto marker = platform::read_at(fd, per_run / 2, kLogCutMarker.size());
    read.cut = marker && *marker == kLogCutMarker;
  }
  // An offset beyond the end means the log has become shorter since, as a cut makes it, and
  // reading starts over: 900 in a log that now has 500 bytes becomes 0.
  read.from = offset > *size ? 0 : offset;
  const auto chunk = platform::read_at(fd, read.from, limit);
  if (!chunk) {
    return std::unexpected(chunk.error().text);
  }
  const bool more = read.from + chunk->size() < *size;
  std::string_view bytes = *chunk;
  if (read.from == 0 && bytes.starts_with(kScriptHeader)) {
    const std::size_t line = bytes.find('\n');
    // The header line is not whole yet; offset 0 makes the next read see it from its start again.
    if (line == std::string_view::npos && (live || more)) {
      read.offset = 0;
      return read;
    }
    // Without a line feed `line` is npos, and the min then skips the whole chunk.
    const std::size_t skip = std::min(line, bytes.size() - 1) + 1;
    bytes.remove_prefix(skip);
    read.from = skip;
  }
  RenderedOutput rendered = render_output(bytes, hidden, !live && !more);
  read.text = std::move(rendered.lines);
  if (!more && !live) {
    append_spans(read.text, std::move(rendered.rest));
    read.offset = read.from + bytes.size();
  } else if (!more) {
    // A live run's unfinished line is shown but not used up. With `from` 1000 and the chunk's last
    // line feed at index 249, lines_end is 250 and the next offset 1250, so the next read renders
    // that line again from its start.
    read.pending = std::move(rendered.rest);
    read.offset = read.from + rendered.lines_end;
  } else if (rendered.lines_end > 0) {
    // The unfinished rest is not handed out, as the next read begins with it.
    read.offset = read.from + rendered.lines_end;
  } else {
    // A line longer than a read goes in parts; a sequence as long (never a real one) is dropped.
    append_spans(read.text, std::move(rendered.rest));
    read.offset = read.from + (rendered.rest_end > 0 ? rendered.rest_end : bytes.size());
  }
  return read;
}

std::expected<RunLogRead, std::string> read_run_log(const std::string& id, std::uint64_t offset) {
  if (!is_run_id(id)) {
    return std::unexpected("Not a run: " + id);
  }
  const auto owner = owner_of(id);
  auto folder = open_run_files_folder(kLogsFolder);
  if (!owner || !folder) {
    return RunLogRead{};
  }
  const RunLivenessMap probed = probe_live_runs();
  const auto lock = probed.find(id);
  bool live = lock != probed.end() && lock->second == RunLiveness::live;
  // The history is read only when the lock gives no answer.
  if (lock == probed.end() || lock->second == RunLiveness::waiting) {
    const auto progress = read_run_progress();
    live = progress && is_live(id, probed, *progress);
  }
  const std::string name = log_name(id);
  if (!live) {
    // Cut before the open below, so that the descriptor and the offsets belong to the log as cut.
    const std::lock_guard guard(logs_mutex);
    (void)cut_run_log(folder->get(), name, RunLogLimits{}.per_run);
  }
  const auto fd = platform::open_beneath(folder->get(), name, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    // No log for a known run is no error: the answer is an empty RunLogRead, as for an unknown
    // run.
    if (fd.error().code == ENOENT) {
      return RunLogRead{};
    }
    return std::unexpected(run_log_path(id).value_or(std::filesystem::path(name)).string() + ": " +
                           fd.error().text);
  }
  return read_log_at(fd->get(), offset, live, hidden_values(id, *owner));
}

std::expected<void, std::string> open_run_log(const std::string& id) {
  const auto path = run_log_path(id);
  auto folder = open_run_files_folder(kLogsFolder);
  if (!path || !folder) {
    return std::unexpected(std::string(kNoOutputKept));
  }
  // Anything but a regular file under that name, a folder or a link, gets the same answer as no
  // log.
  if (platform::entry_type(folder->get(), log_name(id)) != platform::EntryType::regular) {
    return std::unexpected(std::string(kNoOutputKept));
  }
  return platform::open_in_text_editor(*path);
}

}  // namespace pondrel
