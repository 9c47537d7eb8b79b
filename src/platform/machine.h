#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pondrel::platform {

// The memory of this machine in bytes; none when the system does not say.
std::optional<std::uint64_t> physical_memory();

// The processors online.
unsigned processor_count();

// Whether a TCP listener already holds `port` on `address` (IPv4 or IPv6 text, "0.0.0.0" and
// "::" for every address): found by trying to bind it, and closing at once. None when the
// address is not one this machine can bind at all.
std::optional<bool> tcp_port_in_use(const std::string& address, std::uint16_t port);

// The group that owns Docker's socket, when there is one.
std::optional<std::string> docker_socket_group();

}  // namespace pondrel::platform
