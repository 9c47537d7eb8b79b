#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace pondrel::platform {

// One GET to a service listening on a unix socket, as the container engines' own clients ask
// their daemons: one request per connection (HTTP/1.0), so the answer ends with the connection.
struct LocalHttpAnswer {
  int status = 0;
  std::string body;
};

struct LocalHttpLimits {
  std::chrono::milliseconds time_limit;  // connecting, asking and reading, all told
  std::size_t size_limit;                // the whole answer, headers included
  std::stop_token stop;                  // a stop request ends the wait at once
};

// Fails with a short reason when the socket cannot be reached, does not answer within the
// limits, or answers with something that is not an HTTP/1.x response.
std::expected<LocalHttpAnswer, std::string> local_http_get(const std::filesystem::path& socket,
                                                           std::string_view target,
                                                           const LocalHttpLimits& limits);

// Where each engine's client would find its daemon on this machine: Docker's DOCKER_HOST when
// it names a unix socket, else its usual socket; Podman's CONTAINER_HOST when it names one
// (Podman needs no daemon otherwise). None when the variable names another kind of host (tcp,
// ssh): only the engine's program knows how to reach that.
std::optional<std::filesystem::path> docker_socket_path();
std::optional<std::filesystem::path> podman_socket_path();

}  // namespace pondrel::platform
