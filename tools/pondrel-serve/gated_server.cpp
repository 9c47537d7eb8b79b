/*
 * Puts one polling thread between httplib's accept loop and its worker pool, so a connection takes
 * up a worker only once its request head is complete. The accepting thread pushes sockets into
 * `arrived_` and writes a byte to a pipe; the gate thread wakes, gathers head bytes, and refuses
 * or dispatches each connection. A worker then runs httplib's own request processing over a stream
 * that replays those bytes before reading the socket. `mutex_` guards `arrived_`, `stopping_` and
 * `queued_`, which the threads share.
 */
#include "gated_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace pondrel::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Applies to each wait for the socket to take more output, not to the whole response.
constexpr int write_timeout_ms = 2000;

// Runs each accepted connection's task at once on the accepting thread: the task only hands
// the connection to the gate.
class InlineQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override {}
};

// Rounds up, so 0.4 ms left gives 1 and poll does not spin on a zero timeout just before the
// deadline. A past deadline gives 0, because a negative timeout would make poll wait forever.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// True also on a hang-up or socket error, which the caller's next recv or send then reports; false
// on a timeout.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd one{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&one, 1, timeout_ms);
    if (ready >= 0 || errno != EINTR) {
      return ready > 0;
    }
  }
}

// One request's connection for httplib: first the bytes the gate read, then the socket, with
// every read inside the request's deadline and the body within its cap.
class GateStream final : public httplib::Stream {
 public:
  GateStream(int fd, std::string buffered, Clock::time_point deadline, std::size_t max_more,
             std::function<void()> too_large)
      : fd_(fd),
        buffered_(std::move(buffered)),
        deadline_(deadline),
        max_more_(max_more),
        too_large_(std::move(too_large)) {}

  bool is_readable() const override {
    return offset_ < buffered_.size() || wait_for(fd_, POLLIN, milliseconds_until(deadline_));
  }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, write_timeout_ms); }

  // Lets more bytes be read after the head, within the same deadline.
  void allow(std::size_t max_more) { max_more_ = std::max(max_more_, max_more); }

  // Hands out the gate's bytes first and does not touch the socket in that call, so a read may
  // return less than asked. Only bytes taken from the socket count towards `max_more_`.
  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < buffered_.size()) {
      const std::size_t n = std::min(size, buffered_.size() - offset_);
      std::copy_n(buffered_.data() + offset_, n, ptr);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    if (refused_ || !wait_for(fd_, POLLIN, milliseconds_until(deadline_))) {
      return -1;
    }
    const ssize_t n = ::recv(fd_, ptr, size, 0);
    if (n > 0) {
      read_ += static_cast<std::size_t>(n);
    }
    if (read_ > max_more_) {
      // A body over the cap, however it is framed: refused before it fills memory.
      refused_ = true;
      too_large_();
      return -1;
    }
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (refused_) {
      return static_cast<ssize_t>(size);  // the refusal was the answer
    }
    if (!is_writable()) {
      return -1;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // could end the process.
    return ::send(fd_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Leaves `ip` and `port` as they were when the query fails or the address is not IPv4.
  void address_of(int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    char text[INET_ADDRSTRLEN] = {};
    if (query(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET &&
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) {
      ip = text;
      port = ntohs(address.sin_port);
    }
  }

  // Not owned: the Waiting held by serve() closes it after the stream is gone.
  int fd_;
  std::string buffered_;
  std::size_t offset_ = 0;
  Clock::time_point deadline_;
  std::size_t max_more_;
  std::size_t read_ = 0;
  // Once set, reads fail and writes are swallowed, so no second answer follows the refusal.
  bool refused_ = false;
  std::function<void()> too_large_;
};

}  // namespace

// The pipe and the pool must exist before the gate thread starts, since it uses both. The pipe is
// non-blocking so that gate_loop() can drain it until empty and a full pipe never stalls the
// accepting thread.
GatedServer::GatedServer(GateLimits limits)
    : limits_(std::move(limits)), workers_(std::make_unique<httplib::ThreadPool>(limits_.workers)) {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_.reset(ends[0]);
    wake_write_.reset(ends[1]);
  }
  new_task_queue = [] { return new InlineQueue; };
  gate_ = std::thread([this] { gate_loop(); });
}

// The gate is joined before the pool shuts down, so nothing is enqueued to a stopped pool; the
// workers finish while the members they use still exist.
GatedServer::~GatedServer() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  (void)::write(wake_write_.get(), "x", 1);
  gate_.join();
  workers_->shutdown();
}

// Takes ownership of the socket and starts the clock for both deadlines.
bool GatedServer::process_and_close_socket(socket_t sock) {
  {
    const std::lock_guard lock(mutex_);
    arrived_.push_back(Waiting{platform::UniqueFd(sock), Clock::now(), {}});
  }
  (void)::write(wake_write_.get(), "x", 1);
  return true;
}

// Never blocks, as the gate thread calls it too: a peer that is not taking data may miss the
// answer. Closing the socket is left to the caller.
void GatedServer::refuse(int fd, const char* status) const {
  const std::string answer = std::string("HTTP/1.1 ") + status +
                             "\r\nConnection: close\r\nContent-Length: 0\r\n" +
                             limits_.refusal_headers + "\r\n";
  (void)::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Looks for the first empty line, ended by CRLF or a bare LF. With 100 header lines allowed the
// loop runs up to 102 times: the request line, 100 headers and the empty line.
GatedServer::Head GatedServer::examine(const std::string& head) const {
  std::size_t start = 0;
  for (std::size_t lines = 0; lines <= limits_.max_header_lines + 1; ++lines) {
    const std::size_t end = head.find('\n', start);
    if (end == std::string::npos || end >= limits_.max_head_bytes) {
      return head.size() >= limits_.max_head_bytes ? Head::too_large : Head::incomplete;
    }
    const std::size_t length = end - start;
    if (length == 0 || (length == 1 && head[start] == '\r')) {
      return Head::complete;
    }
    start = end + 1;
  }
  return Head::too_large;
}

void GatedServer::gate_loop() {
  std::vector<Waiting> waiting;
  std::vector<pollfd> polled;
  char buffer[4096];
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) {
        return;
      }
      for (Waiting& arrived : arrived_) {
        if (waiting.size() < limits_.max_waiting) {
          waiting.push_back(std::move(arrived));
        } else {
          refuse(arrived.fd.get(), "503 Service Unavailable");
        }
      }
      arrived_.clear();
    }
    // The pipe takes slot 0, so `waiting[i]` matches `polled[i + 1]`.
    polled.assign(1, pollfd{wake_read_.get(), POLLIN, 0});
    auto next = Clock::time_point::max();
    for (const Waiting& w : waiting) {
      polled.push_back(pollfd{w.fd.get(), POLLIN, 0});
      next = std::min(next, w.start + limits_.head_time);
    }
    (void)::poll(polled.data(), polled.size(),
                 next == Clock::time_point::max() ? -1 : milliseconds_until(next));
    // Empties the pipe, or the next poll would return at once. An arrival is queued before its
    // byte is written, so the next pass finds it.
    while (::read(wake_read_.get(), buffer, sizeof buffer) > 0) {
    }
    const auto now = Clock::now();
    std::vector<Waiting> still;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Waiting& w = waiting[i];
      if (polled[i + 1].revents != 0) {
        // Heads kept here are shorter than the limit, so the subtraction cannot wrap or give 0.
        // With 16000 bytes of 16384 held, room is 385.
        const std::size_t room =
            std::min(sizeof buffer, limits_.max_head_bytes + 1 - w.head.size());
        const ssize_t n = ::recv(w.fd.get(), buffer, room, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          continue;  // gone: closed with its Waiting
        }
        if (n > 0) {
          w.head.append(buffer, static_cast<std::size_t>(n));
        }
        const Head head = examine(w.head);
        if (head == Head::complete) {
          dispatch(std::move(w));
          continue;
        }
        if (head == Head::too_large) {
          refuse(w.fd.get(), "431 Request Header Fields Too Large");
          continue;
        }
      }
      // Measured from the connection's start, so trickling bytes does not extend it. A head
      // completed in this pass has already been dispatched.
      if (now >= w.start + limits_.head_time) {
        refuse(w.fd.get(), "408 Request Timeout");
        continue;
      }
      still.push_back(std::move(w));
    }
    waiting = std::move(still);
  }
}

void GatedServer::dispatch(Waiting waiting) {
  {
    const std::lock_guard lock(mutex_);
    // `queued_` counts running requests as well as queued ones: with 64 workers and 256 queued,
    // the 321st gets the 503.
    if (queued_ >= limits_.workers + limits_.max_queued) {
      refuse(waiting.fd.get(), "503 Service Unavailable");
      return;
    }
    ++queued_;
  }
  // std::function needs a copyable callable, so the Waiting that owns the socket is shared rather
  // than captured by value.
  auto task = std::make_shared<Waiting>(std::move(waiting));
  workers_->enqueue([this, task] {
    serve(std::move(*task));
    const std::lock_guard lock(mutex_);
    --queued_;
  });
}

void GatedServer::serve(Waiting waiting) {
  const int fd = waiting.fd.get();
  // The deadline runs from the connection's start, so time spent on the head is already used up.
  // The head allowance is added on top of the body cap.
  GateStream stream(fd, std::move(waiting.head), waiting.start + limits_.request_time,
                    limits_.max_body_bytes + limits_.max_head_bytes,
                    [this, fd] { refuse(fd, "413 Payload Too Large"); });
  const std::size_t max_head = limits_.max_head_bytes;
  bool connection_closed = false;
  // One request per connection: a connection never waits for a next one on a worker.
  (void)process_request(stream, true, connection_closed, [&](const httplib::Request& request) {
    // httplib throws away, never keeps, a declared length over its cap: reading it lets a
    // client that sends before it reads get the 413 rather than a reset connection.
    if (request.has_header("Transfer-Encoding")) {
      return;
    }
    const std::string text = request.get_header_value("Content-Length");
    std::size_t declared = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), declared);
    if (error == std::errc() && end == text.data() + text.size() &&
        declared <= limits_.max_discarded_bytes) {
      // A declared 5 MiB raises the cap to 5242880 + 16384 = 5259264 bytes; a small length leaves
      // it unchanged, as allow() never lowers it.
      stream.allow(declared + max_head);
    }
  });
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace pondrel::serve
