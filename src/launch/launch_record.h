#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The launch record alone, without its JSON form: the launch file reader and writer need
// nothing else, which keeps them buildable on their own (the fuzz build uses a compiler whose
// standard library lacks <expected>).

namespace pondrel {

struct PortMapping {
  std::string host;
  std::string container;
  bool operator==(const PortMapping&) const = default;
};

struct VolumeMapping {
  std::string source;
  std::string dest;
  std::string mode;
  bool operator==(const VolumeMapping&) const = default;
};

struct EnvVar {
  std::string key;
  std::string value;
  bool hidden = false;
  bool operator==(const EnvVar&) const = default;
};

// One launch. Field order is the JSON member order.
struct LaunchConfig {
  std::string agent = "bash";
  std::string agent_args;
  bool yolo = false;
  std::string memory = "auto";
  std::string cpus = "auto";
  std::string gpu = "off";
  bool embed_docker = false;
  std::string bind = "127.0.0.1";
  std::vector<PortMapping> ports;
  std::vector<VolumeMapping> volumes;
  std::vector<std::string> profiles;
  std::string host_agents_config = "ro";
  bool git_auth = false;
  bool yolo_config = false;
  bool verbose = false;
  bool skip_sandbox_warning = false;
  std::string apt_packages;
  std::string brew_packages;
  std::string snap_packages;
  std::vector<EnvVar> env;
  std::vector<std::string> langs;
  bool skip_build = false;
  bool no_cache_volumes = false;
  std::string cache_dirs = "node_modules";
  std::string init_script;
  std::uint32_t log_keep = 10;
  // Setting lines whose key the reader does not know (a newer launcher's options), trimmed and
  // in file order: written back after the known settings so a save loses nothing.
  std::vector<std::string> unknown_lines;

  bool operator==(const LaunchConfig&) const = default;
};

// What a field holds when a launch file leaves it out.
inline const LaunchConfig& default_launch_config() {
  static const LaunchConfig record;
  return record;
}

}  // namespace pondrel
