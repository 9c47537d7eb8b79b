/*
 * Sends one HTTP/1.0 GET over a unix socket and reads until the peer closes the connection, then
 * splits the status from the body. The socket is non-blocking: each step tries its system call
 * first and waits in poll when it would block. Those waits share one deadline, fixed at the start,
 * and also watch a pipe that a stop request writes to, so another thread can end them. Separately,
 * the engines' environment variables are turned into socket paths.
 */
#include "platform/local_http.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace pondrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Wakes a poll when a stop is requested: the callback writes to a pipe the poll watches.
class StopPipe {
 public:
  explicit StopPipe(const std::stop_token& stop) {
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) == 0) {
      read_.reset(fds[0]);
      write_.reset(fds[1]);
    }
    // Comes after the pipe is set up because the callback runs right here when a stop was already
    // requested; the byte then waits in the pipe for the first poll.
    callback_.emplace(stop, Wake{write_.get()});
  }
  int fd() const { return read_.get(); }

 private:
  struct Wake {
    int fd;
    void operator()() const noexcept {
      const char byte = 0;
      (void)!::write(fd, &byte, 1);
    }
  };
  UniqueFd read_;
  UniqueFd write_;
  // Declared last so that it is destroyed first: its destructor waits for a callback running on
  // another thread, which keeps the write end open until that is done.
  std::optional<std::stop_callback<Wake>> callback_;
};

// Waits until `fd` is ready for `events`; false at the deadline or on a stop.
bool wait_for(int fd, short events, Clock::time_point deadline, const StopPipe& stop) {
  for (;;) {
    // Rounds up, so 0.4 ms left is waited for as 1 ms instead of being taken for a passed
    // deadline. It is computed anew after each interrupted poll, so signals do not extend the
    // wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    std::array<pollfd, 2> fds = {pollfd{fd, events, 0}, pollfd{stop.fd(), POLLIN, 0}};
    // Without a pipe only the first entry is polled, and the second keeps its zero revents.
    const int ready = ::poll(fds.data(), stop.fd() >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    // A stop wins even when the descriptor is ready at the same moment. Errors and hangups on the
    // descriptor count as ready; the caller's next system call reports them.
    if (ready <= 0 || fds[1].revents != 0) {
      return false;
    }
    return true;
  }
}

std::expected<LocalHttpAnswer, std::string> parse_answer(const std::string& raw) {
  const auto head_end = raw.find("\r\n\r\n");
  // "HTTP/1.x NNN"
  if (head_end == std::string::npos || raw.size() < 12 || raw.compare(0, 7, "HTTP/1.") != 0 ||
      raw[8] != ' ') {
    return std::unexpected("not an HTTP answer");
  }
  int status = 0;
  for (std::size_t i = 9; i < 12; ++i) {
    if (raw[i] < '0' || raw[i] > '9') {
      return std::unexpected("not an HTTP answer");
    }
    // For "HTTP/1.1 204 No Content" the characters at 9 to 11 take status through 2 and 20 to 204.
    status = status * 10 + (raw[i] - '0');
  }
  // The 4 skips the blank line that ends the headers. The headers are not interpreted, so the body
  // is whatever followed until the connection closed.
  return LocalHttpAnswer{status, raw.substr(head_end + 4)};
}

std::optional<std::filesystem::path> unix_host(const char* variable,
                                               std::optional<std::filesystem::path> otherwise) {
  const char* host = std::getenv(variable);
  if (host == nullptr || *host == '\0') {
    return otherwise;
  }
  constexpr std::string_view scheme = "unix://";
  const std::string_view text(host);
  if (!text.starts_with(scheme) || text.size() == scheme.size()) {
    return std::nullopt;
  }
  return std::filesystem::path(text.substr(scheme.size()));
}

}  // namespace

std::expected<LocalHttpAnswer, std::string> local_http_get(const std::filesystem::path& socket,
                                                           std::string_view target,
                                                           const LocalHttpLimits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.time_limit;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& name = socket.native();
  // The equal size is refused too, because the terminating NUL copied below needs a byte of its
  // own.
  if (name.empty() || name.size() >= sizeof address.sun_path) {
    return std::unexpected("socket path too long");
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    return std::unexpected(os_error_text(errno));
  }
  const StopPipe stop(limits.stop);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own type pun
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      return std::unexpected(os_error_text(errno));
    }
    int failure = 0;
    socklen_t size = sizeof failure;
    // Being writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (!wait_for(fd.get(), POLLOUT, deadline, stop) ||
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) {
      return std::unexpected("no connection");
    }
  }
  const std::string request = "GET " + std::string(target) + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  // One send may take just part of the request, so the loop goes on from `sent`. MSG_NOSIGNAL
  // turns a peer that has closed into an error instead of a SIGPIPE that could end the process.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EINTR &&
                          (errno != EAGAIN || !wait_for(fd.get(), POLLOUT, deadline, stop)))) {
      return std::unexpected("request not sent");
    }
  }
  std::string raw;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (n == 0) {
      break;
    }
    if (n > 0) {
      raw.append(buffer.data(), static_cast<std::size_t>(n));
      // Checked after each piece, so raw outgrows the limit by at most one buffer before the read
      // is given up; an answer of exactly the limit passes.
      if (raw.size() > limits.size_limit) {
        return std::unexpected("answer too long");
      }
    } else if (errno != EINTR && errno != EAGAIN) {
      return std::unexpected(os_error_text(errno));
    } else if (errno == EAGAIN && !wait_for(fd.get(), POLLIN, deadline, stop)) {
      return std::unexpected("no answer in time");
    }
  }
  return parse_answer(raw);
}

std::optional<std::filesystem::path> docker_socket_path() {
  return unix_host("DOCKER_HOST", std::filesystem::path("/var/run/docker.sock"));
}

std::optional<std::filesystem::path> podman_socket_path() {
  // Not the user's own service socket unless named: systemd starts the service on a connection,
  // which costs more than asking the program.
  return unix_host("CONTAINER_HOST", std::nullopt);
}

}  // namespace pondrel::platform
