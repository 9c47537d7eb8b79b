// pondrel-serve [--port N] [WORKSPACE]: the embedded page and the command table over HTTP on
// 127.0.0.1, for page development (Vite proxies /ipc here) and browser tests. The first line on
// standard output is the URL to open; it carries the token every call must present.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/initial_workspace.h"
#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"
#include "gated_server.h"
#include "json/json.h"
#include "shell/page_assets.h"
#include "shell/page_transport.h"
#include "test_services.h"

namespace {

using pondrel::Json;

constexpr const char* host = "127.0.0.1";
constexpr const char* token_header = "X-Pondrel-Token";

// Anyone on the machine may connect, token or not: a connection whose request does not arrive
// in time is dropped by the gate without ever holding a worker, so slow clients never hold up
// the page's calls.
// A call's arguments are a launch record or the workspace list; far bigger bodies are refused
// (413): by their Content-Length before they are read, or once a chunked one passes the cap.
constexpr std::size_t max_body_bytes = std::size_t{4} * 1024 * 1024;

// The document carries its script inline: that script, and no other inline one, may run.
std::string page_script_sources() {
  const pondrel::PageAsset* document =
      pondrel::find_page_asset(pondrel::embedded_page(), "/index.html");
  if (document == nullptr) {
    return {};
  }
  const auto text = pondrel::inflate_page_asset(*document);
  return text ? " " + pondrel::inline_script_sources(*text) : std::string();
}

// On every answer, the refusals included: the page loads nothing from elsewhere and may not be
// framed by another page.
const httplib::Headers& security_headers() {
  static const httplib::Headers headers = {
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'" + page_script_sources() +
           "; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
           "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      {"X-Content-Type-Options", "nosniff"},
  };
  return headers;
}

pondrel::serve::GateLimits gate_limits() {
  pondrel::serve::GateLimits limits;
  limits.max_body_bytes = max_body_bytes;
  for (const auto& [name, value] : security_headers()) {
    limits.refusal_headers += name;
    limits.refusal_headers += ": ";
    limits.refusal_headers += value;
    limits.refusal_headers += "\r\n";
  }
  return limits;
}

struct Options {
  int port = 0;  // 0: any free port
  std::vector<std::string> positional;
};

int usage(const std::string& message) {
  (void)std::fprintf(stderr, "pondrel-serve: %s\nusage: pondrel-serve [--port N] [WORKSPACE]\n",
                     message.c_str());
  return 2;
}

std::optional<int> parse_port(std::string_view text) {
  int port = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

std::string random_token() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char chunk[9];
    (void)std::snprintf(chunk, sizeof chunk, "%08x", static_cast<unsigned>(random()));
    token += chunk;
  }
  return token;
}

void send_json(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

void send_error(httplib::Response& response, int status, const std::string& text) {
  send_json(response, status, Json{{"error", text}});
}

class LoopbackServer {
 public:
  LoopbackServer(const pondrel::AppState& state, std::string token)
      : dispatcher_(state, pondrel::command_table()), token_(std::move(token)) {}

  // Binds 127.0.0.1; the port, or -1.
  int bind(int port) {
    limits();
    routes();
    port_ =
        port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
    return port_;
  }
  bool listen() { return server_.listen_after_bind(); }
  void stop() { server_.stop(); }

 private:
  bool has_token(const httplib::Request& request) const {
    return request.get_header_value(token_header) == token_;
  }

  void limits() {
    server_.set_payload_max_length(max_body_bytes);
    server_.set_default_headers(security_headers());
  }

  void routes() {
    // Another page in the browser may reach this port too: a request naming any other host (a
    // rebound DNS name) is refused, and so is every call without the token.
    server_.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          const std::string expected = std::string(host) + ":" + std::to_string(port_);
          if (request.get_header_value("Host") != expected) {
            send_error(response, 403, "refused: the Host header must be " + expected);
            return httplib::Server::HandlerResponse::Handled;
          }
          const bool call = request.path == "/ipc" || request.path.starts_with("/test/");
          if (call && !has_token(request)) {
            send_error(response, 403, std::string("refused: missing or wrong ") + token_header);
            return httplib::Server::HandlerResponse::Handled;
          }
          return httplib::Server::HandlerResponse::Unhandled;
        });

    server_.Post("/ipc", [this](const httplib::Request& request, httplib::Response& response) {
      call(request.body, response);
    });
    server_.Post("/test/picks",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   queue_picks(request.body, response);
                 });
    server_.Get("/test/state", [this](const httplib::Request&, httplib::Response& response) {
      send_json(response, 200, Json{{"ok", services_.state()}});
    });
    server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
      serve_file(request.path, response);
    });
  }

  void call(const std::string& body, httplib::Response& response) {
    std::promise<pondrel::CommandResult> answered;
    auto answer = answered.get_future();
    {
      // Sync commands run one at a time in arrival order, as on the window's main thread.
      std::lock_guard lock(dispatch_mutex_);
      pondrel::route_page_message(
          body, dispatcher_, services_,
          [&answered](pondrel::CommandResult result) { answered.set_value(std::move(result)); });
    }
    const pondrel::CommandResult result = answer.get();
    if (result) {
      send_json(response, 200, Json{{"ok", *result}});
    } else {
      send_error(response, 200, result.error());
    }
  }

  void queue_picks(const std::string& body, httplib::Response& response) {
    auto parsed = pondrel::parse_json_strict(body);
    std::vector<std::optional<std::string>> picks;
    bool valid = parsed && parsed->value.is_array();
    if (valid) {
      for (const Json& item : parsed->value) {
        if (item.is_string()) {
          picks.emplace_back(item.get<std::string>());
        } else if (item.is_null()) {
          picks.emplace_back(std::nullopt);
        } else {
          valid = false;
        }
      }
    }
    if (!valid) {
      send_error(response, 400, "expected a JSON array of paths (strings) and cancels (null)");
      return;
    }
    send_json(response, 200, Json{{"ok", services_.queue_picks(std::move(picks))}});
  }

  static void serve_file(const std::string& path, httplib::Response& response) {
    const pondrel::PageAsset* asset =
        pondrel::find_page_asset(pondrel::embedded_page(), pondrel::page_asset_path(path));
    if (asset == nullptr) {
      response.status = 404;
      response.set_content("Not found", "text/plain; charset=utf-8");
      return;
    }
    auto bytes = pondrel::inflate_page_asset(*asset);
    if (!bytes) {
      response.status = 500;
      response.set_content(bytes.error(), "text/plain; charset=utf-8");
      return;
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_content(*bytes, pondrel::page_content_type_with_charset(asset->path));
  }

  pondrel::Dispatcher dispatcher_;
  pondrel::serve::TestServices services_;
  std::mutex dispatch_mutex_;
  std::string token_;
  pondrel::serve::GatedServer server_{gate_limits()};
  int port_ = -1;
};

}  // namespace

int main(int argc, char** argv) try {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    std::optional<std::string_view> port_text;
    if (word == "--port") {
      if (i + 1 == argc) {
        return usage("--port needs a number");
      }
      port_text = argv[++i];
    } else if (word.starts_with("--port=")) {
      port_text = word.substr(7);
    } else {
      options.positional.emplace_back(word);
      continue;
    }
    const auto port = parse_port(*port_text);
    if (!port) {
      return usage("not a port number: " + std::string(*port_text));
    }
    options.port = *port;
  }

  // WORKSPACE is taken by the same rule as pondrel-ui's argument.
  const pondrel::CaptureResult capture =
      pondrel::capture_initial_workspace(pondrel::process_capture_inputs(
          options.positional.empty() ? std::nullopt : std::optional(options.positional.front())));
  if (!capture.problem.empty()) {
    (void)std::fprintf(stderr, "pondrel-serve: %s\n", capture.problem.c_str());
  }
  const pondrel::AppState state(capture.workspace, capture.problem);

  // SIGINT and SIGTERM stop the server from a thread of their own.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string token = random_token();
  LoopbackServer server(state, token);
  const int port = server.bind(options.port);
  if (port < 0) {
    (void)std::fprintf(stderr, "pondrel-serve: cannot listen on %s:%d\n", host, options.port);
    return 1;
  }
  (void)std::printf("http://%s:%d/?token=%s\n", host, port, token.c_str());
  (void)std::fflush(stdout);

  std::thread stopper([&server, &stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  });
  const bool listened = server.listen();
  if (!listened) {
    (void)std::fprintf(stderr, "pondrel-serve: the server stopped with an error\n");
  }
  // Wakes the signal thread when the server ended on its own: every thread blocks SIGTERM, so
  // its sigwait takes it.
  (void)::kill(::getpid(), SIGTERM);
  stopper.join();
  return listened ? 0 : 1;
} catch (const std::exception& error) {
  (void)std::fprintf(stderr, "pondrel-serve: %s\n", error.what());
  return 1;
} catch (...) {
  return 1;
}
