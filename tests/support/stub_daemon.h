#pragma once

// A container daemon's stand-in on a unix socket: answers every request with one fixed reply,
// or, given none, accepts and then says nothing until it is destroyed.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pondrel::test {

class StubDaemon {
 public:
  StubDaemon(std::filesystem::path path, std::optional<std::string> reply)
      : path_(std::move(path)), reply_(std::move(reply)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path_.native();
    if (name.size() >= sizeof address.sun_path) {
      throw std::runtime_error("socket path too long: " + name);
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's type pun
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        ::listen(listener_, 16) != 0) {
      throw std::runtime_error("cannot listen on " + name);
    }
    thread_ = std::thread([this] { serve(); });
  }
  StubDaemon(const StubDaemon&) = delete;
  StubDaemon& operator=(const StubDaemon&) = delete;
  ~StubDaemon() {
    // Wakes the blocked accept, which then fails and ends the thread.
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    for (const int held : held_) {
      ::close(held);
    }
    std::filesystem::remove(path_);
  }

  int connections() const { return connections_; }

  // An HTTP/1.0 reply with this status and body.
  static std::string reply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n\r\n" +
           body;
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        return;
      }
      ++connections_;
      if (!reply_) {
        held_.push_back(client);
        continue;
      }
      std::string request;
      char buffer[512];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) {
          break;
        }
        request.append(buffer, static_cast<std::size_t>(n));
      }
      (void)!::write(client, reply_->data(), reply_->size());
      ::close(client);
    }
  }

  std::filesystem::path path_;
  std::optional<std::string> reply_;
  int listener_ = -1;
  std::vector<int> held_;
  std::atomic<int> connections_ = 0;
  std::thread thread_;
};

}  // namespace pondrel::test
