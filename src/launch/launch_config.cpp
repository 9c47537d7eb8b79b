#include "launch/launch_config.h"

namespace pondrel {

void to_json(Json& out, const PortMapping& value) {
  out = Json::object();
  out["host"] = value.host;
  out["container"] = value.container;
}

void to_json(Json& out, const VolumeMapping& value) {
  out = Json::object();
  out["source"] = value.source;
  out["dest"] = value.dest;
  out["mode"] = value.mode;
}

void to_json(Json& out, const EnvVar& value) {
  out = Json::object();
  out["key"] = value.key;
  out["value"] = value.value;
  out["hidden"] = value.hidden;
}

void to_json(Json& out, const LaunchConfig& c) {
  out = Json::object();
  out["agent"] = c.agent;
  out["agentArgs"] = c.agent_args;
  out["yolo"] = c.yolo;
  out["memory"] = c.memory;
  out["cpus"] = c.cpus;
  out["gpu"] = c.gpu;
  out["embedDocker"] = c.embed_docker;
  out["bind"] = c.bind;
  out["ports"] = c.ports;
  out["volumes"] = c.volumes;
  out["profiles"] = c.profiles;
  out["hostAgentsConfig"] = c.host_agents_config;
  out["gitAuth"] = c.git_auth;
  out["yoloConfig"] = c.yolo_config;
  out["verbose"] = c.verbose;
  out["skipSandboxWarning"] = c.skip_sandbox_warning;
  out["aptPackages"] = c.apt_packages;
  out["brewPackages"] = c.brew_packages;
  out["snapPackages"] = c.snap_packages;
  out["env"] = c.env;
  out["langs"] = c.langs;
  out["skipBuild"] = c.skip_build;
  out["noCacheVolumes"] = c.no_cache_volumes;
  out["cacheDirs"] = c.cache_dirs;
  out["initScript"] = c.init_script;
  out["logKeep"] = c.log_keep;
}

std::optional<DecodeError> decode_json(const Json& value, PortMapping& out,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "struct PortMapping", pointer)
      .required("host", out.host)
      .required("container", out.container)
      .finish();
}

std::optional<DecodeError> decode_json(const Json& value, VolumeMapping& out,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "struct VolumeMapping", pointer)
      .required("source", out.source)
      .required("dest", out.dest)
      .required("mode", out.mode)
      .finish();
}

std::optional<DecodeError> decode_json(const Json& value, EnvVar& out, const std::string& pointer) {
  // An absent `hidden` means false, whatever `out` held before.
  out.hidden = false;
  return ObjectDecoder(value, "struct EnvVar", pointer)
      .required("key", out.key)
      .required("value", out.value)
      .optional("hidden", out.hidden)
      .finish();
}

std::optional<DecodeError> decode_json(const Json& value, LaunchConfig& c,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "struct LaunchConfig", pointer)
      .required("agent", c.agent)
      .required("agentArgs", c.agent_args)
      .required("yolo", c.yolo)
      .required("memory", c.memory)
      .required("cpus", c.cpus)
      .required("gpu", c.gpu)
      .required("embedDocker", c.embed_docker)
      .required("bind", c.bind)
      .required("ports", c.ports)
      .required("volumes", c.volumes)
      .required("profiles", c.profiles)
      .required("hostAgentsConfig", c.host_agents_config)
      .required("gitAuth", c.git_auth)
      .required("yoloConfig", c.yolo_config)
      .required("verbose", c.verbose)
      .required("skipSandboxWarning", c.skip_sandbox_warning)
      .required("aptPackages", c.apt_packages)
      .required("brewPackages", c.brew_packages)
      .required("snapPackages", c.snap_packages)
      .required("env", c.env)
      .required("langs", c.langs)
      .required("skipBuild", c.skip_build)
      .required("noCacheVolumes", c.no_cache_volumes)
      .required("cacheDirs", c.cache_dirs)
      .required("initScript", c.init_script)
      .required("logKeep", c.log_keep)
      .finish();
}

}  // namespace pondrel
