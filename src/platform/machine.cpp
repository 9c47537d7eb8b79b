#include "platform/machine.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace pondrel::platform {

std::optional<std::uint64_t> physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

unsigned processor_count() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online)
                    : std::max(1u, std::thread::hardware_concurrency());
}

std::optional<bool> tcp_port_in_use(const std::string& address, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    size = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    size = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  const UniqueFd socket_fd(socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) {
    return std::nullopt;
  }
  // Connections of an earlier listener still closing do not count as a listener.
  const int yes = 1;
  setsockopt(socket_fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&storage), size) == 0) {
    return false;
  }
  if (errno == EADDRINUSE) {
    return true;
  }
  // EACCES for a port below 1024 says nothing about a listener; an address that is not this
  // machine's cannot be bound by the container either.
  return std::nullopt;
}

std::optional<std::string> docker_socket_group() {
  for (const char* socket_path : {"/var/run/docker.sock", "/run/docker.sock"}) {
    struct stat info {};
    if (stat(socket_path, &info) != 0) {
      continue;
    }
    // getgrgid_r's buffer: the size the system suggests, grown while it is too small.
    long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    group entry{};
    group* found = nullptr;
    int failure = 0;
    while ((failure = getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found)) ==
           ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    if (failure == 0 && found != nullptr) {
      return std::string(found->gr_name);
    }
  }
  return std::nullopt;
}

}  // namespace pondrel::platform
