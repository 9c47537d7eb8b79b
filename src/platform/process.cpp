#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include "platform/os_error.h"
#include "platform/process_os.h"
#include "platform/unique_fd.h"

// glibc declares it only for _GNU_SOURCE, macOS not at all.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace pondrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) {
      posix_spawn_file_actions_destroy(&actions_);
    }
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t& get() { return actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) {
      posix_spawnattr_destroy(&attr_);
    }
  }
  bool ok() const { return ok_; }
  posix_spawnattr_t& get() { return attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// Owns a started child until it has been waited for; a child still running when the owner goes
// away is killed and reaped.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid, bool own_group) : pid_(pid), own_group_(own_group) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), own_group_(other.own_group_) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      kill();
      wait();
    }
  }

  void kill() const {
    if (pid_ > 0) {
      // The group reaches what the program started too, so nothing keeps our pipes open.
      ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
    }
  }

  // Waits for the end; the raw wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  // The raw wait status when the child has ended, without blocking.
  std::optional<int> try_wait() {
    int status = 0;
    pid_t r = 0;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) {
      return std::nullopt;
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
  bool own_group_;
};

// A run that may kill its program puts it in a group of its own, so that whatever it started is
// killed with it.
bool own_process_group(const RunOptions& options) {
  return options.time_limit || options.output_limit || options.stop.stop_possible();
}

// The absolute path of the file that starting `program` runs.
std::expected<std::filesystem::path, std::string> resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(program, ec);
    if (ec) {
      return std::unexpected(os_error_text(ec.value()));
    }
    return absolute;
  }
  if (auto found = find_program(program)) {
    return std::move(*found);
  }
  return std::unexpected("Program \"" + program + "\" not found in any absolute folder of PATH");
}

// Our environment with the run's changes: what the child starts with.
std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool changed = std::any_of(options.environment.begin(), options.environment.end(),
                                     [&](const auto& change) { return change.first == name; });
    if (!changed) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      entries.push_back(name + "=" + *value);
    }
  }
  return entries;
}

// Spawns the program. With `out_fd`/`err_fd` >= 0 the child's outputs go there and its input
// comes from /dev/null; otherwise it inherits all three.
std::expected<pid_t, std::string> spawn(const std::string& program,
                                        const std::vector<std::string>& args, int out_fd,
                                        int err_fd, const RunOptions& options) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  // Found before the child changes folder: a relative PATH entry would name another folder
  // there (for a workspace, one its repository fills).
  const auto file = resolve_program(program);
  if (!file) {
    return std::unexpected(file.error());
  }
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) {
    return std::unexpected(os_error_text(ENOMEM));
  }
  const bool capture = out_fd >= 0;
  int rc = 0;
  if (capture) {
    rc = posix_spawn_file_actions_addopen(&actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) {
      rc = posix_spawn_file_actions_adddup2(&actions.get(), out_fd, 1);
    }
    if (rc == 0) {
      rc = posix_spawn_file_actions_adddup2(&actions.get(), err_fd, 2);
    }
  }
  // Threads of a task pool block every signal, and the window process may ignore SIGPIPE; the
  // child starts with neither.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_process_group(options)) {
    flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
  }
  const std::string working_dir = options.working_dir ? options.working_dir->string() : "";
  if (rc == 0) {
    rc = prepare_spawn(actions.get(), flags, options.working_dir ? working_dir.c_str() : nullptr,
                       !capture);
  }
  sigset_t empty;
  sigset_t defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  if (rc == 0) {
    rc = posix_spawnattr_setsigmask(&attributes.get(), &empty);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setsigdefault(&attributes.get(), &defaults);
  }
  if (rc == 0 && own_process_group(options)) {
    rc = posix_spawnattr_setpgroup(&attributes.get(), 0);
  }
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&attributes.get(), flags);
  }
  if (rc != 0) {
    return std::unexpected(os_error_text(rc));
  }
  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (!options.environment.empty()) {
    environment = child_environment(options);
    for (std::string& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  rc = posix_spawn(&pid, file->c_str(), &actions.get(), &attributes.get(), argv.data(),
                   envp.empty() ? environ : envp.data());
  if (rc != 0) {
    return std::unexpected(os_error_text(rc));
  }
  return pid;
}

// Reads what is ready on one pipe; false once it is closed or over `limit`.
bool read_some(UniqueFd& fd, std::string& into, std::optional<std::size_t> limit) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      if (limit && into.size() > *limit) {
        into.resize(*limit);
        return false;
      }
      return true;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      return true;
    }
    fd.reset();
    return false;
  }
}

int remaining_ms(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

// How long one wait may last: until the deadline, but short enough to notice a stop request.
int wait_ms(const std::optional<Clock::time_point>& deadline, const std::stop_token& stop) {
  constexpr int stop_check_ms = 20;
  const int left = remaining_ms(deadline);
  if (!stop.stop_possible()) {
    return left;
  }
  return left < 0 ? stop_check_ms : std::min(left, stop_check_ms);
}

void record_status(int status, ProcessResult& result) {
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      const RunOptions& options) {
  auto out_pipe = open_pipe();
  if (!out_pipe) {
    return std::unexpected(out_pipe.error());
  }
  auto err_pipe = open_pipe();
  if (!err_pipe) {
    return std::unexpected(err_pipe.error());
  }
  std::optional<Clock::time_point> deadline;
  if (options.time_limit) {
    deadline = Clock::now() + *options.time_limit;
  }
  const auto pid = spawn(program, args, out_pipe->second.get(), err_pipe->second.get(), options);
  if (!pid) {
    return std::unexpected(pid.error());
  }
  ChildProcess child(*pid, own_process_group(options));
  out_pipe->second.reset();
  err_pipe->second.reset();

  ProcessResult result;
  UniqueFd& out = out_pipe->first;
  UniqueFd& err = err_pipe->first;
  // Both pipes are drained together: a child blocked writing to one while we wait on the other
  // would never end.
  while (out || err) {
    pollfd fds[2];
    nfds_t count = 0;
    int out_index = -1;
    int err_index = -1;
    if (out) {
      out_index = static_cast<int>(count);
      fds[count++] = pollfd{out.get(), POLLIN, 0};
    }
    if (err) {
      err_index = static_cast<int>(count);
      fds[count++] = pollfd{err.get(), POLLIN, 0};
    }
    const int ready = ::poll(fds, count, wait_ms(deadline, options.stop));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_os_error_text());
    }
    if (options.stop.stop_requested()) {
      result.stopped = true;
      break;
    }
    if (ready == 0) {
      if (deadline && Clock::now() >= *deadline) {
        result.timed_out = true;
        break;
      }
      continue;
    }
    if (out_index >= 0 && fds[out_index].revents != 0 &&
        !read_some(out, result.out, options.output_limit) && out) {
      result.output_overflow = true;
      break;
    }
    if (err_index >= 0 && fds[err_index].revents != 0 &&
        !read_some(err, result.err, options.output_limit) && err) {
      result.output_overflow = true;
      break;
    }
  }

  const bool ended_early = result.timed_out || result.output_overflow || result.stopped;
  if (!ended_early && (deadline || options.stop.stop_possible())) {
    // The outputs may close before the program ends; the time limit still holds.
    // The program is usually exiting already when its outputs close, so start with short naps.
    auto pause = std::chrono::microseconds(50);
    for (;;) {
      if (auto status = child.try_wait()) {
        record_status(*status, result);
        return result;
      }
      if (deadline && Clock::now() >= *deadline) {
        result.timed_out = true;
        break;
      }
      if (options.stop.stop_requested()) {
        result.stopped = true;
        break;
      }
      std::this_thread::sleep_for(std::min<std::chrono::microseconds>(
          pause, std::chrono::milliseconds(wait_ms(deadline, options.stop))));
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
  }
  if (result.timed_out || result.output_overflow || result.stopped) {
    child.kill();
  }
  record_status(child.wait(), result);
  return result;
}

std::expected<void, std::string> start_process(const std::string& program,
                                               const std::vector<std::string>& args,
                                               ProcessEnded ended) {
  // The reaper thread exists before the child does, so a started child always gets reaped.
  std::promise<std::expected<void, std::string>> started;
  auto answer = started.get_future();
  try {
    std::thread([program, args, started = std::move(started), ended = std::move(ended)]() mutable {
      const auto pid = spawn(program, args, -1, -1, RunOptions{});
      if (!pid) {
        started.set_value(std::unexpected(pid.error()));
        return;
      }
      started.set_value({});
      ChildProcess child(*pid, false);
      ProcessResult result;
      record_status(child.wait(), result);
      if (ended) {
        // Nothing may leave a detached thread.
        try {
          ended(result);
        } catch (...) {  // NOLINT(bugprone-empty-catch)
        }
      }
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(os_error_text(e.code().value()));
  }
  return answer.get();
}

namespace {

// PATH as this process has it, or the search a shell uses without one.
std::string_view search_path() {
  const char* env_path = std::getenv("PATH");
  return env_path != nullptr ? env_path : "/usr/bin:/bin";
}

// Calls `each` with every entry of `search` in order; stops when it answers true.
template <class F>
void for_each_path_entry(std::string_view search, F each) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(search.find(':', start), search.size());
    if (each(search.substr(start, end - start)) || end == search.size()) {
      return;
    }
    start = end + 1;
  }
}

// An empty or relative entry names a folder by where a program happens to run: never searched.
bool is_absolute_entry(std::string_view entry) {
  return entry.starts_with('/');
}

}  // namespace

std::optional<std::string> absolute_search_path() {
  const std::string_view search = search_path();
  std::string kept;
  bool dropped = false;
  for_each_path_entry(search, [&](std::string_view entry) {
    if (!is_absolute_entry(entry)) {
      dropped = true;
      return false;
    }
    if (!kept.empty()) {
      kept += ':';
    }
    kept += entry;
    return false;
  });
  if (!dropped) {
    return std::nullopt;
  }
  return kept;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) {
    return std::nullopt;
  }
  const auto runnable = [](const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    const std::filesystem::path path(name);
    return runnable(path) ? std::optional(path) : std::nullopt;
  }
  std::optional<std::filesystem::path> found;
  for_each_path_entry(search_path(), [&](std::string_view folder) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (is_absolute_entry(folder) && runnable(candidate)) {
      found = candidate;
    }
    return found.has_value();
  });
  return found;
}

}  // namespace pondrel::platform
