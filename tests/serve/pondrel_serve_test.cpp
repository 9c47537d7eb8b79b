// pondrel-serve as the browser tests use it, started as its own process: what an idle or
// greedy client on the same machine can and cannot do to it.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace pondrel {
namespace {

using platform::UniqueFd;

class PondrelServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A connection the server closes is a failed call here, not the end of the test run (which
    // would leave the server behind).
    (void)::signal(SIGPIPE, SIG_IGN);
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    const std::string home_env = "HOME=" + home.path().string();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // Should the tests die all the same, the server goes with them.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) {
        ::_exit(127);
      }
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::putenv(const_cast<char*>(home_env.c_str()));
      ::execl(PONDREL_SERVE_PATH, PONDREL_SERVE_PATH, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    const UniqueFd out(fds[0]);
    // The first line is http://127.0.0.1:PORT/?token=TOKEN.
    std::string line;
    char c = 0;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') {
      line += c;
    }
    const auto colon = line.rfind(':');
    const auto slash = line.find('/', colon);
    const auto equals = line.find('=');
    ASSERT_NE(equals, std::string::npos) << line;
    port_ = std::stoi(line.substr(colon + 1, slash - colon - 1));
    token_ = line.substr(equals + 1);
  }

  // SIGTERM ends the server, whatever its connections are doing.
  void TearDown() override {
    if (pid_ <= 0) {
      return;
    }
    // Debian 12's <sys/pidfd.h> lacks extern "C", so the call goes by its number.
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    ASSERT_TRUE(process);
    ::kill(pid_, SIGTERM);
    pollfd exited{process.get(), POLLIN, 0};
    if (::poll(&exited, 1, 20000) != 1) {
      ADD_FAILURE() << "pondrel-serve did not end on SIGTERM";
      ::kill(pid_, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  httplib::Client client(std::chrono::seconds timeout = std::chrono::seconds(10)) const {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_connection_timeout(timeout);
    cli.set_read_timeout(timeout);
    cli.set_write_timeout(timeout);
    return cli;
  }

  httplib::Headers with_token() const { return {{"X-Pondrel-Token", token_}}; }

  // A connection that sends nothing, or only the start of a request.
  UniqueFd idle_connection(const std::string& partial) const {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (!partial.empty()) {
      EXPECT_EQ(::write(fd.get(), partial.data(), partial.size()),
                static_cast<ssize_t>(partial.size()));
    }
    return fd;
  }

  test::TempDir home;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

TEST_F(PondrelServeTest, EveryAnswerCarriesTheSecurityHeaders) {
  auto cli = client();
  const struct {
    const char* what;
    httplib::Result result;
    int status;
  } cases[] = {
      {"page", cli.Get("/"), 200},
      {"missing file", cli.Get("/no-such-file"), 404},
      {"call without token", cli.Post("/ipc", "{}", "application/json"), 403},
      {"call",
       cli.Post("/ipc", with_token(), R"({"kind":"command","name":"get_initial_workspace"})",
                "application/json"),
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.result->status, c.status);
    EXPECT_THAT(c.result->get_header_value("Content-Security-Policy"),
                ::testing::HasSubstr("frame-ancestors 'none'"));
    EXPECT_EQ(c.result->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(c.result->get_header_value("X-Frame-Options"), "DENY");
  }
}

TEST_F(PondrelServeTest, IdleConnectionsDoNotHoldUpCalls) {
  std::vector<UniqueFd> idle;
  idle.reserve(24);
  for (int i = 0; i < 24; ++i) {
    idle.push_back(idle_connection(i % 2 == 0 ? "" : "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  }
  // Answered before the server would drop those connections (3 s), although none of them has
  // sent a whole request; connecting may take a while on a busy machine.
  auto cli = client();
  cli.set_read_timeout(std::chrono::milliseconds(1500));
  const auto answer =
      cli.Post("/ipc", with_token(), R"({"kind":"command","name":"get_initial_workspace"})",
               "application/json");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
}

TEST_F(PondrelServeTest, BodiesOverTheLimitAreRefused) {
  auto cli = client();
  const std::string body(std::size_t{8} * 1024 * 1024, ' ');
  const auto answer = cli.Post("/ipc", with_token(), body, "application/json");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 413);
  // The server goes on answering.
  EXPECT_EQ(client().Get("/")->status, 200);
}

// Reads what the server answers on a raw connection until it closes it (or 5 s pass).
std::string answer_on(int fd) {
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

// A hundred clients that each send one byte of their head a second cost the server a
// connection each, never a worker: a real call is answered meanwhile, and when the time for a
// head is over they are told so and dropped.
TEST_F(PondrelServeTest, DrippingClientsDoNotHoldUpCalls) {
  const std::string head = "POST /ipc HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
  std::vector<UniqueFd> drips;
  drips.reserve(100);
  for (int i = 0; i < 100; ++i) {
    drips.push_back(idle_connection(""));
  }
  std::atomic<bool> done = false;
  std::atomic<bool> dripping = false;
  std::thread dripper([&] {
    for (std::size_t at = 0; at < head.size() && !done; ++at) {
      for (const UniqueFd& fd : drips) {
        (void)::send(fd.get(), &head[at], 1, MSG_NOSIGNAL);
      }
      dripping = true;
      dripping.notify_one();
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  // The call comes once every client has begun its head.
  dripping.wait(false);
  auto cli = client();
  cli.set_read_timeout(std::chrono::milliseconds(1500));
  const auto answer =
      cli.Post("/ipc", with_token(), R"({"kind":"command","name":"get_initial_workspace"})",
               "application/json");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_THAT(answer_on(drips.front().get()), ::testing::StartsWith("HTTP/1.1 408"));
  done = true;
  dripper.join();
}

TEST_F(PondrelServeTest, HeadsOverTheLimitsAreRefused) {
  std::string many = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (int i = 0; i < 200; ++i) {
    many += "X-" + std::to_string(i) + ": 1\r\n";
  }
  const std::string cases[] = {many + "\r\n",
                               "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'x') + "\r\n\r\n"};
  for (const std::string& head : cases) {
    SCOPED_TRACE(head.size());
    const UniqueFd fd = idle_connection(head);
    EXPECT_THAT(answer_on(fd.get()), ::testing::StartsWith("HTTP/1.1 431"));
  }
  EXPECT_EQ(client().Get("/")->status, 200);
}

// A chunked body names no length in advance: it is cut off at the cap, not taken whole.
TEST_F(PondrelServeTest, ChunkedBodiesOverTheLimitAreRefused) {
  const UniqueFd fd =
      idle_connection("POST /ipc HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nX-Pondrel-Token: " + token_ + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
  std::size_t sent = 0;
  while (sent < std::size_t{64} * 1024 * 1024) {
    const ssize_t n = ::send(fd.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  EXPECT_LT(sent, std::size_t{32} * 1024 * 1024);
  EXPECT_EQ(client().Get("/")->status, 200);
}

}  // namespace
}  // namespace pondrel
