#pragma once

// An httplib server whose connections pass a gate before a worker takes them: the packaged
// cpp-httplib bounds each read but not a whole request, nor a chunked body, nor its queue, so
// one slow client could hold a worker for as long as it drips.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace pondrel::serve {

struct GateLimits {
  // From the connection's start to the end of its request head, then of its body.
  std::chrono::milliseconds head_time{3000};
  std::chrono::milliseconds request_time{10000};
  std::size_t max_head_bytes = std::size_t{16} * 1024;
  std::size_t max_header_lines = 100;
  std::size_t max_body_bytes = std::size_t{4} * 1024 * 1024;
  // A body whose declared length is over max_body_bytes is read and thrown away up to this,
  // so that a client which sends it all before reading hears the 413; a longer one is cut off.
  std::size_t max_discarded_bytes = std::size_t{64} * 1024 * 1024;
  std::size_t workers = 64;
  // Connections whose head is still coming, and complete requests waiting for a worker.
  std::size_t max_waiting = 256;
  std::size_t max_queued = 256;
  // Sent with the gate's own refusals (408, 413, 431, 503).
  std::string refusal_headers;
};

class GatedServer : public httplib::Server {
 public:
  explicit GatedServer(GateLimits limits);
  GatedServer(const GatedServer&) = delete;
  GatedServer& operator=(const GatedServer&) = delete;
  ~GatedServer() override;

 private:
  struct Waiting {
    platform::UniqueFd fd;
    std::chrono::steady_clock::time_point start;
    std::string head;  // what was read so far
  };

  // Called by httplib for each accepted connection: hands it to the gate and returns at once.
  bool process_and_close_socket(socket_t sock) override;
  void gate_loop();
  // What the bytes so far tell: the head is complete (its length), incomplete (0), or too big.
  enum class Head { incomplete, complete, too_large };
  Head examine(const std::string& head) const;
  void dispatch(Waiting waiting);
  void serve(Waiting waiting);
  void refuse(int fd, const char* status) const;

  GateLimits limits_;
  std::mutex mutex_;
  std::vector<Waiting> arrived_;
  std::size_t queued_ = 0;
  platform::UniqueFd wake_read_;
  platform::UniqueFd wake_write_;
  bool stopping_ = false;
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::thread gate_;
};

}  // namespace pondrel::serve
