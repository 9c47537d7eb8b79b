#include "run/run_history.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "launch/launch_diff.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "run/launcher_arguments.h"

namespace pondrel {

std::uint32_t now_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

bool is_run_id(std::string_view id) {
  return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

namespace {

constexpr std::string_view kFolderName = "pondrel";
constexpr std::string_view kFileName = "runs.jsonl";
constexpr mode_t kOwnerOnly = 0600;

// Runs and cleans on other threads of this process append too; the terminal scripts' appends
// are single writes and need no lock.
std::mutex history_mutex;

// At most `limit` bytes, never ending inside a UTF-8 sequence; true when something was cut.
bool cut_text(std::string& text, std::size_t limit) {
  if (text.size() <= limit) {
    return false;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  text.resize(end);
  return true;
}

// One record: a start, the script's word that the launcher started, or an end.
struct HistoryLine {
  std::string id;
  std::optional<RunRecord> start;
  std::optional<RunEnd> end;
  bool started = false;
};

// A record of any kind, or nullopt for a damaged line. Each line is parsed once: its members say
// which record it is (only a start has a kind, only an end an outcome).
std::optional<HistoryLine> parse_line(std::string_view line) {
  if (line.empty() || line.size() > kMaxHistoryLine) {
    return std::nullopt;
  }
  const auto parsed = parse_json_strict(line);
  if (!parsed || !parsed->value.is_object()) {
    return std::nullopt;
  }
  const Json& value = parsed->value;
  if (value.contains("kind")) {
    RunRecord start;
    if (decode_json(value, start, "") || !is_run_id(start.id) ||
        std::find(kRunKinds.begin(), kRunKinds.end(), start.kind) == kRunKinds.end() ||
        std::find(kRunScopes.begin(), kRunScopes.end(), start.scope) == kRunScopes.end()) {
      return std::nullopt;
    }
    std::string id = start.id;
    return HistoryLine{std::move(id), std::move(start), std::nullopt, false};
  }
  if (value.contains("outcome")) {
    RunEnd end;
    if (decode_json(value, end, "") || !is_run_id(end.id) ||
        std::find(kRunOutcomes.begin(), kRunOutcomes.end(), end.outcome) == kRunOutcomes.end()) {
      return std::nullopt;
    }
    std::string id = end.id;
    return HistoryLine{std::move(id), std::nullopt, std::move(end), false};
  }
  RunStarted started;
  if (decode_json(value, started, "") || !is_run_id(started.id)) {
    return std::nullopt;
  }
  return HistoryLine{std::move(started.id), std::nullopt, std::nullopt, true};
}

// How the runs listed stand, from the lines after their starts: their ends (the first of a run
// counts) and the terminal scripts' words that the launcher started.
struct RunOutcomes {
  std::map<std::string, RunEnd, std::less<>> ends;
  std::set<std::string, std::less<>> started;
};

// A run's state from its end, else its lock, else the time since it began.
void settle_run(RunEntry& entry, const RunOutcomes& outcomes, std::uint32_t now,
                const RunLivenessMap& live) {
  const auto end = outcomes.ends.find(entry.run.id);
  if (end == outcomes.ends.end()) {
    const auto lock = live.find(entry.run.id);
    if (lock != live.end() && lock->second != RunLiveness::waiting) {
      // The lock was read before the text: a script that recorded its end did so holding it.
      entry.state = lock->second == RunLiveness::live ? "running" : "lost";
    } else if (entry.run.kind == "run" && !outcomes.started.contains(entry.run.id) &&
               now > entry.run.time && now - entry.run.time > kRunStartGraceSeconds) {
      // A clean is run by the app itself, which records its end.
      entry.state = "unstarted";
    }
  } else {
    entry.end_time = end->second.end;
    if (end->second.outcome != "exited") {
      entry.state = end->second.outcome;
    } else {
      entry.exit_status = end->second.exit;
      entry.state = end->second.exit == 0 ? "ended" : "failed";
    }
  }
  entry.end_notice = run_end_notice(entry);
}

RunEntry listed_run(RunRecord start) {
  const bool has_text = !start.text.empty();
  return RunEntry{std::move(start), "running", std::nullopt, std::nullopt, std::nullopt, has_text};
}

// Calls `each` with every complete line of `text` (a last line without its line feed is one
// still being written, or cut short: it is left out).
template <class F>
void for_each_line(std::string_view text, F each) {
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       start = end + 1, end = text.find('\n', start)) {
    each(text.substr(start, end - start));
  }
}

std::string folder_error(const platform::OsError& error, const std::filesystem::path& path) {
  if (error.code == ELOOP) {
    return path.string() + " is a symbolic link; the run history is not kept through one";
  }
  return path.string() + ": " + error.text;
}

// The last kMaxHistoryRead bytes of the open file, from the start of a line; `end` is where
// they end.
std::expected<std::string, platform::OsError> read_tail(int fd, std::uint64_t& end) {
  const auto size = platform::file_size(fd);
  if (!size) {
    return std::unexpected(size.error());
  }
  const std::uint64_t from = *size > kMaxHistoryRead ? *size - kMaxHistoryRead : 0;
  auto text = platform::read_at(fd, from, kMaxHistoryRead);
  if (!text) {
    return text;
  }
  end = from + text->size();
  if (from > 0) {
    text->erase(0, std::min(text->find('\n') + 1, text->size()));
  }
  return text;
}

std::expected<platform::UniqueFd, std::string> open_history_folder() {
  const auto root = platform::state_dir();
  if (!root) {
    return std::unexpected(std::string("No home folder to keep the run history in"));
  }
  if (auto made = platform::create_directories(*root); !made) {
    return std::unexpected(root->string() + ": " + made.error().text);
  }
  auto root_fd = platform::open_dir(*root);
  if (!root_fd) {
    return std::unexpected(root->string() + ": " + root_fd.error().text);
  }
  auto folder = platform::make_private_dir_beneath(root_fd->get(), kFolderName);
  if (!folder) {
    return std::unexpected(folder_error(folder.error(), *root / kFolderName));
  }
  return std::move(*folder);
}

// Appends one line and, when the file then holds more than kKept runs, rewrites it with the
// newest ones. The caller holds history_mutex.
std::expected<void, std::string> append_line(const std::string& line, bool trim) {
  auto folder = open_history_folder();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const std::filesystem::path path = run_history_path().value_or(kFileName);
  if (auto appended = platform::append_to_file(folder->get(), kFileName, line, kOwnerOnly);
      !appended) {
    return std::unexpected(folder_error(appended.error(), path));
  }
  if (!trim) {
    return {};
  }
  auto fd = platform::open_beneath(folder->get(), kFileName, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    return std::unexpected(folder_error(fd.error(), path));
  }
  std::uint64_t end = 0;
  const auto text = read_tail(fd->get(), end);
  if (!text) {
    return std::unexpected(folder_error(text.error(), path));
  }
  const std::string kept = trim_run_history(*text, kKeptRuns);
  if (kept.size() == text->size()) {
    return {};
  }
  if (auto written = platform::replace_file(folder->get(), kFileName, kept, kOwnerOnly); !written) {
    return std::unexpected(folder_error(written.error(), path));
  }
  // A terminal script that appended its end record between the read and the rename wrote it to
  // the old file, still open here: carry it over.
  if (auto late = platform::read_at(fd->get(), end, kMaxHistoryRead); late && !late->empty()) {
    late->resize(late->rfind('\n') + 1);
    if (!late->empty()) {
      (void)platform::append_to_file(folder->get(), kFileName, *late, kOwnerOnly);
    }
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> run_history_path() {
  const auto root = platform::state_dir();
  if (!root) {
    return std::nullopt;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(*root, ec);
  return (ec ? *root : absolute) / kFolderName / kFileName;
}

RunRecord new_run_record(std::string kind, std::string workspace, std::string command) {
  RunRecord record;
  record.id = platform::random_hex();
  record.kind = std::move(kind);
  record.time = now_seconds();
  record.workspace = std::move(workspace);
  record.command = std::move(command);
  record.command_cut = cut_text(record.command, kMaxStoredText);
  return record;
}

void set_run_text(RunRecord& record, std::string_view launch_text) {
  // Masked before anything is stored: no hidden value reaches the history.
  record.text = masked_launch_text(launch_text);
  record.text_cut = cut_text(record.text, kMaxStoredText);
}

std::string run_record_line(const RunRecord& record) {
  return Json(record).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string run_end_line(const RunEnd& end) {
  return Json(end).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string trim_run_history(std::string_view text, std::size_t keep) {
  std::vector<std::pair<std::string_view, std::optional<HistoryLine>>> lines;
  std::vector<std::string> starts;
  std::set<std::string, std::less<>> seen;
  bool dropped = !text.empty() && !text.ends_with('\n');
  for_each_line(text, [&](std::string_view line) {
    auto parsed = parse_line(line);
    if (parsed && parsed->start && seen.insert(parsed->id).second) {
      starts.push_back(parsed->id);
    }
    lines.emplace_back(line, std::move(parsed));
  });
  const std::set<std::string, std::less<>> kept(
      starts.end() - static_cast<std::ptrdiff_t>(std::min(keep, starts.size())), starts.end());
  std::string out;
  out.reserve(text.size());
  for (const auto& [line, parsed] : lines) {
    if (parsed && kept.contains(parsed->id)) {
      out += line;
      out += '\n';
    } else {
      dropped = true;
    }
  }
  return dropped ? out : std::string(text);
}

std::optional<RunNotice> run_end_notice(const RunEntry& entry) {
  const RunRecord& run = entry.run;
  if (run.kind != "run" || run.launch.empty()) {
    return std::nullopt;
  }
  std::string title = run.launch;
  if (entry.state == "ended") {
    title += " ended";
  } else if (entry.state == "failed") {
    title += " failed with status " + std::to_string(entry.exit_status.value_or(0));
  } else if (entry.state == "lost") {
    title += " ended – no status";
  } else {
    return std::nullopt;
  }
  std::string body = std::string(run.rebuild ? "Rebuild " : "Run ") + run.launch;
  if (!run.scope.empty()) {
    body += " (" + run.scope + ")";
  }
  if (!run.terminal.empty()) {
    body += " in " + run.terminal;
  }
  return RunNotice{std::move(title), std::move(body)};
}

std::vector<RunEntry> merge_run_history(std::string_view text, std::string_view workspace,
                                        std::uint32_t now, const RunLivenessMap& live) {
  std::vector<RunEntry> entries;
  std::set<std::string, std::less<>> listed;
  RunOutcomes outcomes;
  for_each_line(text, [&](std::string_view line) {
    auto parsed = parse_line(line);
    if (!parsed) {
      return;
    }
    if (parsed->started) {
      outcomes.started.insert(parsed->id);
    } else if (parsed->end) {
      outcomes.ends.emplace(parsed->id, std::move(*parsed->end));
    } else if (parsed->start->workspace == workspace && listed.insert(parsed->id).second) {
      entries.push_back(listed_run(std::move(*parsed->start)));
    }
  });
  for (RunEntry& entry : entries) {
    settle_run(entry, outcomes, now, live);
  }
  std::reverse(entries.begin(), entries.end());
  return entries;
}

std::map<std::string, RunProgress, std::less<>> run_progress(std::string_view text) {
  std::map<std::string, RunProgress, std::less<>> progress;
  for_each_line(text, [&](std::string_view line) {
    const auto parsed = parse_line(line);
    if (!parsed) {
      return;
    }
    RunProgress& run = progress[parsed->id];
    run.started = run.started || parsed->started;
    run.ended = run.ended || parsed->end.has_value();
  });
  return progress;
}

std::expected<platform::UniqueFd, std::string> open_run_files_folder(std::string_view name) {
  auto history = [] {
    const std::lock_guard lock(history_mutex);
    return open_history_folder();
  }();
  if (!history) {
    return std::unexpected(history.error());
  }
  auto folder = platform::make_private_dir_beneath(history->get(), name);
  if (!folder) {
    return std::unexpected(std::string(name) + ": " + folder.error().text);
  }
  return std::move(*folder);
}

std::expected<std::filesystem::path, std::string> prepare_run_history() {
  const std::lock_guard lock(history_mutex);
  if (auto folder = open_history_folder(); !folder) {
    return std::unexpected(folder.error());
  }
  const auto path = run_history_path();
  if (!path) {
    return std::unexpected(std::string("No home folder to keep the run history in"));
  }
  return *path;
}

std::expected<void, std::string> record_run_start(const RunRecord& record) {
  const std::lock_guard lock(history_mutex);
  return append_line(run_record_line(record), true);
}

std::expected<void, std::string> record_run_end(std::string_view id, std::uint32_t exit,
                                                std::string_view outcome) {
  const RunEnd end{std::string(id), exit, now_seconds(), std::string(outcome)};
  const std::lock_guard lock(history_mutex);
  return append_line(run_end_line(end), false);
}

std::string run_end_shell(std::string_view id, const std::filesystem::path& history) {
  // The format is fixed; its values are the id (hex digits only), $1 (a status), $now (digits
  // or 0) and $2 (an outcome word from this script's own text). umask: a file the user removed
  // meanwhile is created the owner's alone.
  std::string text =
      "pondrel_run_ended() {\n"
      "  local now\n"
      "  now=$(date +%s 2>/dev/null)\n"
      "  case $now in ''|*[!0-9]*) now=0 ;; esac\n"
      "  (umask 077 && printf '{\"id\":\"%s\",\"exit\":%d,\"end\":%d,\"outcome\":\"%s\"}\\n' ";
  text += shell_quote(id);
  text += " \"$1\" \"$now\" \"$2\" >> ";
  text += shell_quote(history.string());
  text += ") 2>/dev/null\n}\n";
  text +=
      "pondrel_run_started() {\n"
      "  local now\n"
      "  now=$(date +%s 2>/dev/null)\n"
      "  case $now in ''|*[!0-9]*) now=0 ;; esac\n"
      "  (umask 077 && printf '{\"id\":\"%s\",\"started\":%d}\\n' ";
  text += shell_quote(id);
  text += " \"$now\" >> ";
  text += shell_quote(history.string());
  text += ") 2>/dev/null\n}\n";
  return text;
}

namespace {

// The file's text as read_tail takes it; empty when there is none.
std::expected<std::string, std::string> read_history_text() {
  const auto root = platform::state_dir();
  if (!root) {
    return std::string();
  }
  auto root_fd = platform::open_dir(*root);
  if (!root_fd) {
    return std::string();
  }
  const std::string relative = std::string(kFolderName) + "/" + std::string(kFileName);
  auto fd = platform::open_beneath(root_fd->get(), relative, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error().code == ENOENT) {
      return std::string();
    }
    return std::unexpected(folder_error(fd.error(), *root / relative));
  }
  std::uint64_t end = 0;
  auto text = read_tail(fd->get(), end);
  if (!text) {
    return std::unexpected(folder_error(text.error(), *root / relative));
  }
  return std::move(*text);
}

}  // namespace

std::expected<std::map<std::string, RunProgress, std::less<>>, std::string> read_run_progress() {
  const auto text = read_history_text();
  if (!text) {
    return std::unexpected(text.error());
  }
  return run_progress(*text);
}

std::expected<std::vector<RunRecord>, std::string> read_run_records() {
  const auto text = read_history_text();
  if (!text) {
    return std::unexpected(text.error());
  }
  std::vector<RunRecord> records;
  for_each_line(*text, [&](std::string_view line) {
    if (auto parsed = parse_line(line); parsed && parsed->start) {
      records.push_back(std::move(*parsed->start));
    }
  });
  return records;
}

namespace {

// Read from the end in blocks of this size: a page of recent runs reads only the end of the file.
constexpr std::size_t kHistoryBlock = std::size_t{64} * 1024;

// The complete lines of the file's last kMaxHistoryRead bytes, newest first. A last line without
// its line feed is still being written and is left out, as is a first one that the limit cuts;
// a line longer than kMaxHistoryLine comes back empty, its bytes never held.
class LinesFromEnd {
 public:
  LinesFromEnd(int fd, std::uint64_t size)
      : fd_(fd), floor_(size > kMaxHistoryRead ? size - kMaxHistoryRead : 0), pos_(size) {}

  // The next older line, valid until the next call; nullopt after the oldest.
  std::expected<std::optional<std::string_view>, platform::OsError> next() {
    while (true) {
      if (!tail_dropped_) {
        const std::size_t nl = buf_.rfind('\n');
        if (nl != std::string::npos || buf_.size() > kMaxHistoryLine) {
          tail_dropped_ = true;
          end_ = nl + 1;
          if (nl == std::string::npos) {
            auto skipped = skip_overlong();
            if (!skipped) {
              return std::unexpected(skipped.error());
            }
            if (!*skipped) {
              return std::nullopt;
            }
          }
          continue;
        }
      } else if (end_ > 0) {
        // buf_[0, end_) ends with the line feed of the line to answer.
        const std::size_t nl = end_ >= 2 ? buf_.rfind('\n', end_ - 2) : std::string::npos;
        if (nl != std::string::npos) {
          const std::string_view line(buf_.data() + nl + 1, end_ - nl - 2);
          end_ = nl + 1;
          return line;
        }
        if (pos_ == floor_) {
          if (floor_ > 0) {
            return std::nullopt;  // cut by the limit
          }
          const std::string_view line(buf_.data(), end_ - 1);
          end_ = 0;
          return line;
        }
        if (end_ > kMaxHistoryLine + 1) {
          auto skipped = skip_overlong();
          if (!skipped) {
            return std::unexpected(skipped.error());
          }
          if (!*skipped) {
            return std::nullopt;
          }
          return std::string_view();
        }
      }
      if (pos_ == floor_) {
        return std::nullopt;
      }
      if (auto read = read_block(); !read) {
        return std::unexpected(read.error());
      }
    }
  }

 private:
  // Prepends the block before pos_ to what is not answered yet.
  std::expected<void, platform::OsError> read_block() {
    const std::uint64_t from = pos_ - floor_ > kHistoryBlock ? pos_ - kHistoryBlock : floor_;
    auto block = platform::read_at(fd_, from, static_cast<std::size_t>(pos_ - from));
    if (!block) {
      return std::unexpected(block.error());
    }
    if (block->size() != pos_ - from) {
      // Cut while read: what is older is not read.
      floor_ = pos_;
      return {};
    }
    block->append(buf_, 0, tail_dropped_ ? end_ : buf_.size());
    buf_ = std::move(*block);
    if (tail_dropped_) {
      end_ = buf_.size();
    }
    pos_ = from;
    return {};
  }

  // Drops the overlong line that buf_[0, end_) ends: reads back to its start without keeping
  // it. False when the oldest line read was it.
  std::expected<bool, platform::OsError> skip_overlong() {
    buf_.clear();
    end_ = 0;
    while (pos_ > floor_) {
      if (auto read = read_block(); !read) {
        return std::unexpected(read.error());
      }
      if (const std::size_t nl = buf_.rfind('\n'); nl != std::string::npos) {
        end_ = nl + 1;
        return true;
      }
      buf_.clear();
      end_ = 0;
    }
    return false;
  }

  int fd_;
  std::uint64_t floor_;  // where reading stops
  std::uint64_t pos_;    // where buf_ starts in the file
  std::string buf_;
  std::size_t end_ = 0;  // buf_'s lines not answered yet end here
  bool tail_dropped_ = false;
};

// What one reading from the end found.
struct PageRead {
  std::vector<RunEntry> runs;  // newest first
  bool more = false;
  RunOutcomes outcomes;
  // How far the runs with a lock file got; one missing is not in what was read.
  std::map<std::string, RunProgress, std::less<>> locked;
};

// The newest `limit` runs of the workspace. Once they are found only what is still asked is
// decoded: an older start of the workspace (there are more), a line of a locked run not found
// yet; the other lines are passed over by a search for those words.
std::expected<PageRead, std::string> read_run_page(const std::string& workspace, std::size_t limit,
                                                   const RunLivenessMap& live) {
  PageRead page;
  const auto root = platform::state_dir();
  if (!root) {
    return page;
  }
  auto root_fd = platform::open_dir(*root);
  if (!root_fd) {
    return page;
  }
  const std::string relative = std::string(kFolderName) + "/" + std::string(kFileName);
  auto fd = platform::open_beneath(root_fd->get(), relative, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    if (fd.error().code == ENOENT) {
      return page;
    }
    return std::unexpected(folder_error(fd.error(), *root / relative));
  }
  const auto size = platform::file_size(fd->get());
  if (!size) {
    return std::unexpected(folder_error(size.error(), *root / relative));
  }
  std::set<std::string, std::less<>> unfound;
  for (const auto& [id, state] : live) {
    unfound.insert(id);
  }
  const std::string workspace_json =
      Json(workspace).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::map<std::string, std::size_t, std::less<>> index;
  LinesFromEnd lines(fd->get(), *size);
  while (true) {
    auto line = lines.next();
    if (!line) {
      return std::unexpected(folder_error(line.error(), *root / relative));
    }
    if (!*line) {
      break;
    }
    const bool full = page.runs.size() >= limit;
    if (full) {
      if (page.more && unfound.empty()) {
        break;
      }
      const bool asked = (!page.more && (*line)->find(workspace_json) != std::string_view::npos) ||
                         std::ranges::any_of(unfound, [&](const std::string& id) {
                           return (*line)->find(id) != std::string_view::npos;
                         });
      if (!asked) {
        continue;
      }
    }
    auto parsed = parse_line(**line);
    if (!parsed) {
      continue;
    }
    if (live.contains(parsed->id)) {
      RunProgress& progress = page.locked[parsed->id];
      progress.started = progress.started || parsed->started;
      progress.ended = progress.ended || parsed->end.has_value();
      if (parsed->start) {
        unfound.erase(parsed->id);
      }
    }
    if (parsed->started) {
      page.outcomes.started.insert(parsed->id);
    } else if (parsed->end) {
      // Older lines come later: the first end in the file is the one kept.
      page.outcomes.ends.insert_or_assign(parsed->id, std::move(*parsed->end));
    } else if (parsed->start->workspace == workspace) {
      if (const auto listed = index.find(parsed->id); listed != index.end()) {
        // A start repeated: the first in the file counts.
        page.runs[listed->second] = listed_run(std::move(*parsed->start));
      } else if (full) {
        page.more = true;
      } else {
        index.emplace(parsed->id, page.runs.size());
        page.runs.push_back(listed_run(std::move(*parsed->start)));
      }
    }
  }
  return page;
}

}  // namespace

std::expected<RunPage, std::string> list_run_page(const std::string& workspace,
                                                  std::uint32_t limit) {
  // Asked before the text is read, so that an end recorded under the lock is in the text.
  const RunLivenessMap live = probe_live_runs();
  const std::size_t wanted = std::min<std::size_t>(limit, kMaxRunPage);
  auto page = read_run_page(workspace, wanted, live);
  if (!page) {
    return std::unexpected(page.error());
  }
  bool recorded = false;
  for (const auto& [id, state] : live) {
    const auto run = page->locked.find(id);
    // A file of no run in the history is one made just before its start record, or one of a run
    // trimmed away: only a free one goes.
    bool ended = run == page->locked.end() ? state == RunLiveness::gone : run->second.ended;
    if (state == RunLiveness::gone && !ended) {
      ended = record_run_end(id, 0, "lost").has_value();
      recorded = recorded || ended;
    }
    if (state != RunLiveness::live && ended) {
      remove_live_file(id);
    }
  }
  if (recorded) {
    page = read_run_page(workspace, wanted, live);
    if (!page) {
      return std::unexpected(page.error());
    }
  }
  const std::uint32_t now = now_seconds();
  for (RunEntry& entry : page->runs) {
    settle_run(entry, page->outcomes, now, live);
    entry.run.text.clear();
  }
  return RunPage{std::move(page->runs), page->more};
}

std::expected<std::vector<RunEntry>, std::string> list_runs(const std::string& workspace) {
  auto page = list_run_page(workspace, kMaxRunPage);
  if (!page) {
    return std::unexpected(page.error());
  }
  return std::move(page->runs);
}

std::expected<std::optional<RunEntry>, std::string> find_run(std::string_view id) {
  const RunLivenessMap live = probe_live_runs();
  const auto text = read_history_text();
  if (!text) {
    return std::unexpected(text.error());
  }
  std::optional<std::string> workspace;
  for_each_line(*text, [&](std::string_view line) {
    if (auto parsed = parse_line(line); !workspace && parsed && parsed->start && parsed->id == id) {
      workspace = parsed->start->workspace;
    }
  });
  if (!workspace) {
    return std::nullopt;
  }
  for (RunEntry& entry : merge_run_history(*text, *workspace, now_seconds(), live)) {
    if (entry.run.id == id) {
      return std::move(entry);
    }
  }
  return std::nullopt;
}

std::expected<std::string, std::string> read_run_text(const std::string& run_id) {
  if (!is_run_id(run_id)) {
    return std::unexpected("Not a run: " + run_id);
  }
  const auto text = read_history_text();
  if (!text) {
    return std::unexpected(text.error());
  }
  std::optional<std::string> found;
  for_each_line(*text, [&](std::string_view line) {
    // Only a line naming the run is decoded: the others' texts are of no interest here.
    if (found || line.find(run_id) == std::string_view::npos) {
      return;
    }
    if (auto parsed = parse_line(line); parsed && parsed->start && parsed->id == run_id) {
      found = std::move(parsed->start->text);
    }
  });
  if (!found) {
    return std::unexpected(std::string("The run is no longer in the history"));
  }
  return std::move(*found);
}

}  // namespace pondrel
