#include "launch/launch_file_writer.h"

#include <charconv>

namespace pondrel {

namespace {

class LineWriter {
 public:
  explicit LineWriter(std::string& out) : out_(out) {}

  void line(std::string_view text) {
    out_ += text;
    out_ += '\n';
  }

  void setting(std::string_view key, std::string_view value) {
    out_ += key;
    out_ += ' ';
    out_ += value;
    out_ += '\n';
  }

  // A text whose default is not empty: an empty one is written as "" so it reads back empty.
  void text_setting(std::string_view key, std::string_view value) {
    setting(key, value.empty() ? kEmptyTextValue : value);
  }

  void flag(std::string_view key, bool on) {
    if (on) {
      setting(key, "true");
    }
  }

 private:
  std::string& out_;
};

void append_list(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  out += key;
  out += ' ';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    out += items[i];
  }
  out += '\n';
}

void append_ports(std::string& out, const std::vector<PortMapping>& ports) {
  bool any = false;
  for (const PortMapping& port : ports) {
    if (port.host.empty() || port.container.empty()) {
      continue;
    }
    out += any ? "," : "port ";
    any = true;
    out += port.host;
    if (port.host != port.container) {
      out += ':';
      out += port.container;
    }
  }
  if (any) {
    out += '\n';
  }
}

}  // namespace

bool holds_hidden_env(const LaunchConfig& config) {
  for (const EnvVar& var : config.env) {
    if (var.hidden && !var.key.empty()) {
      return true;
    }
  }
  return false;
}

std::string render_launch_file(const LaunchConfig& c) {
  std::string out;
  out.reserve(kLaunchFileHeader1.size() + kLaunchFileHeader2.size() + 256);
  LineWriter w(out);
  w.line(kLaunchFileHeader1);
  w.line(kLaunchFileHeader2);

  if (c.yolo) {
    out += "agent ";
    out += c.agent;
    out += "-yolo\n";
  } else if (c.agent != "bash") {
    w.text_setting("agent", c.agent);
  }
  if (!c.agent_args.empty()) {
    w.setting("agent-args", c.agent_args);
  }
  if (c.memory != "auto") {
    w.text_setting("memory", c.memory);
  }
  if (c.cpus != "auto") {
    w.text_setting("cpus", c.cpus);
  }
  if (c.gpu == "auto" || c.gpu == "nvidia" || c.gpu == "amd") {
    w.setting("gpu", c.gpu);
  }
  w.flag("embed-docker", c.embed_docker);
  w.flag("no-cache-volumes", c.no_cache_volumes);
  if (c.cache_dirs != "node_modules") {
    w.text_setting("cache-dirs", c.cache_dirs);
  }
  if (c.bind != "127.0.0.1") {
    w.text_setting("bind", c.bind);
  }
  append_ports(out, c.ports);
  for (const VolumeMapping& volume : c.volumes) {
    if (volume.source.empty() || volume.dest.empty()) {
      continue;
    }
    out += "volume ";
    out += volume.source;
    out += ':';
    out += volume.dest;
    out += ':';
    out += volume.mode;
    out += '\n';
  }
  if (!c.profiles.empty()) {
    append_list(out, "profiles", c.profiles);
  }
  if (c.host_agents_config != "ro") {
    w.text_setting("host-agents-config", c.host_agents_config);
  }
  w.flag("git-auth", c.git_auth);
  w.flag("yolo-config", c.yolo_config);
  if (!c.apt_packages.empty()) {
    w.setting("apt-packages", c.apt_packages);
  }
  if (!c.brew_packages.empty()) {
    w.setting("brew-packages", c.brew_packages);
  }
  if (!c.snap_packages.empty()) {
    w.setting("snap-packages", c.snap_packages);
  }
  for (const EnvVar& var : c.env) {
    if (var.key.empty()) {
      continue;
    }
    if (var.hidden) {
      w.line(kHiddenMarker);
    }
    out += "env ";
    out += var.key;
    out += '=';
    out += var.value;
    out += '\n';
  }
  if (!c.langs.empty()) {
    append_list(out, "langs", c.langs);
  }
  w.flag("verbose", c.verbose);
  w.flag("skip-sandbox-warning", c.skip_sandbox_warning);
  w.flag("skip-build", c.skip_build);
  if (!c.init_script.empty()) {
    w.setting("script", c.init_script);
  }
  if (c.log_keep != 10) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, c.log_keep);
    w.setting("log-keep", std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
  }
  return out;
}

}  // namespace pondrel
