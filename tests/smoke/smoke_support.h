#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"

// What the real-window test needs besides X: child processes, ports, the environment and a
// WebDriver client.
namespace pondrel::smoke {

// Polls until `ready` gives a value or the time is up.
template <class F>
auto wait_for(std::chrono::milliseconds limit, F ready) -> decltype(ready()) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (auto value = ready()) {
      return value;
    }
    if (std::chrono::steady_clock::now() > end) {
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A child process with its output in `log`, killed and reaped when the test lets go of it.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
        const std::filesystem::path& cwd, const std::filesystem::path& log);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }

  // The exit status once the process ended within the time; none otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A loopback port free at the time of asking, or 0.
int free_port();

std::string base64_decode(const std::string& text);

// This process's environment with `overrides` ("NAME=value") in place of their names.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

// A WebDriver client over plain HTTP.
class WebDriver {
 public:
  explicit WebDriver(int port, std::string session = {});
  // A second connection to the same session, for a request while another one waits.
  WebDriver another_client() const { return WebDriver(port_, session_); }

  bool ready();
  Json send(const std::string& method, const std::string& path, const Json& body = nullptr);
  Json start_session();

  // Posts one value to the shell's handler from inside the page; {"ok": value} or
  // {"error": text}.
  Json post_value(const Json& value);
  // Posts one message as the page's bridge client does: a JSON text.
  Json post_to_shell(const Json& message) { return post_value(message.dump()); }

  Json run_script(const std::string& script);

 private:
  int port_;
  httplib::Client http_;
  std::string session_;
};

}  // namespace pondrel::smoke
