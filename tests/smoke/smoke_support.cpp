/*
 * Runs the programs a window test needs and talks to the page through WebDriver. Child spawns a
 * process and remembers its status once reaped, which decides whether the destructor may still
 * signal it. WebDriver sends its commands through send(), which adds the session that
 * start_session() stored, so that call comes before any command on the page. The free functions
 * supply ports, environments and decoded screenshots.
 */
#include "smoke_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/unique_fd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace pondrel::smoke {

Child::Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::filesystem::path& cwd, const std::filesystem::path& log) {
  // The arrays borrow the characters of `args` and `env`, which outlive the spawn call, and both
  // must end with a null pointer. posix_spawn takes non-const pointers but does not write through
  // them.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (const auto& e : env) {
    envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these in order. The log is opened before stderr is duplicated from it, so
  // both streams share one file offset, and before the directory change, so a relative log path is
  // resolved against the parent's directory.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // posix_spawn does not search PATH, so the first argument must be a path to the program. After a
  // failure the content of pid_ is unspecified, hence the reset that running() and wait_exit()
  // rely on.
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  // Once status_ is set the process has been reaped and its id may belong to another one, so it
  // must not be signalled. Until then the id stays reserved, even if the process has already
  // ended.
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) {
    return std::nullopt;
  }
  wait_for(limit, [this]() -> std::optional<int> {
    int raw = 0;
    // Reaping works only once, so a stored status is returned without asking again. An exit status
    // of 0 still ends the polling, because the optional is tested for presence, not for its
    // number.
    if (!status_ && waitpid(pid_, &raw, WNOHANG) == pid_) {
      // Death by a signal follows the shell's convention: SIGKILL (9) gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return status_;
  });
  return status_;
}

int free_port() {
  platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, which makes the kernel choose a free one; getsockname then
  // tells which.
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

std::string base64_decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    const auto index = alphabet.find(c);
    if (index == std::string::npos) {
      continue;  // padding
    }
    // Each character adds six bits, and a byte leaves as soon as eight are there. For "TWFu", T is
    // 19 and W is 22: 19 * 64 + 22 = 1238, and shifting out the four spare bits gives 77, 'M'.
    // Leftover bits at the end are dropped.
    buffer = (buffer << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xff);
    }
  }
  return out;
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& o : overrides) {
      // Whole names are compared, so overriding PATH leaves a longer name that begins with PATH
      // alone.
      replaced = replaced || o.substr(0, o.find('=')) == name;
    }
    if (!replaced) {
      env.push_back(entry);
    }
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

WebDriver::WebDriver(int port, std::string session)
    : port_(port), http_("127.0.0.1", port), session_(std::move(session)) {
  // The read limit is long because an asynchronous script is answered only when the page is done,
  // for example after a file picker closes.
  http_.set_read_timeout(60, 0);
  http_.set_connection_timeout(2, 0);
}

bool WebDriver::ready() {
  auto response = http_.Get("/status");
  return response && response->status == 200 &&
         Json::parse(response->body, nullptr, false).value("/value/ready"_json_pointer, false);
}

Json WebDriver::send(const std::string& method, const std::string& path, const Json& body) {
  // With a session, "/title" becomes "/session/ID/title", and an empty path addresses the session
  // itself, which is how DELETE ends it.
  const std::string full = session_.empty() ? path : "/session/" + session_ + path;
  httplib::Result response =
      method == "GET" ? http_.Get(full)
      : method == "DELETE"
          ? http_.Delete(full)
          : http_.Post(full, body.is_null() ? "{}" : body.dump(), "application/json");
  if (!response) {
    return Json{{"error", "no answer from WebKitWebDriver"}};
  }
  Json answer = Json::parse(response->body, nullptr, false);
  // WebDriver wraps results and errors alike in "value", so callers must look for an "error"
  // member in what they get.
  return answer.is_object() && answer.contains("value") ? answer["value"] : answer;
}

Json WebDriver::start_session() {
  Json value = send("POST", "/session", Json{{"capabilities", {{"alwaysMatch", Json::object()}}}});
  // An error object has no sessionId and leaves session_ empty.
  session_ = value.value("sessionId", "");
  return value;
}

Json WebDriver::post_value(const Json& value) {
  // WebDriver passes its completion callback as the last argument. Both outcomes of the promise go
  // to it, so a rejection arrives as data instead of ending in a script timeout.
  static const std::string script = R"(
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.pondrel.postMessage(arguments[0]).then(
      (value) => done({ ok: value }),
      (error) => done({ error: error instanceof Error ? error.message : String(error) }));)";
  return send("POST", "/execute/async", Json{{"script", script}, {"args", {value}}});
}

Json WebDriver::run_script(const std::string& script) {
  return send("POST", "/execute/sync", Json{{"script", script}, {"args", Json::array()}});
}

}  // namespace pondrel::smoke
