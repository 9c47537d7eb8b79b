#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "launch/launch_record.h"

// The launch record's fields, once: the JSON form, the launch file writer and its reader all
// walk this table. A field's default is its value in `LaunchConfig{}`.

namespace pondrel {

// How a text or a list of texts is written and read, where its type alone does not say.
enum class FileForm {
  plain,
  agent,      // "-yolo" after the agent carries `yolo`
  verbatim,   // a " #" is part of the value, not a comment
  gpu,        // written only when on; read through normalize_gpu
  languages,  // read through normalize_language
  kept,       // the lines the reader did not know, written back as they were
};

template <class T>
struct LaunchField {
  std::string_view json_key;
  std::string_view file_key;  // empty: written and read with another field (`yolo`)
  std::string_view alias;     // the short key the reader also takes, or empty
  T LaunchConfig::*member;
  std::size_t file_line;  // where the writer puts it, counted from the first setting
  FileForm form = FileForm::plain;
};

template <class T>
constexpr LaunchField<T> launch_field(std::string_view json_key, std::string_view file_key,
                                      std::string_view alias, T LaunchConfig::*member,
                                      std::size_t file_line, FileForm form = FileForm::plain) {
  return LaunchField<T>{json_key, file_key, alias, member, file_line, form};
}

// In declaration order, which is the JSON member order.
inline constexpr auto kLaunchFields = std::make_tuple(
    launch_field("agent", "agent", "", &LaunchConfig::agent, 0, FileForm::agent),
    launch_field("agentArgs", "agent-args", "", &LaunchConfig::agent_args, 1, FileForm::verbatim),
    launch_field("yolo", "", "", &LaunchConfig::yolo, 0),
    launch_field("memory", "memory", "", &LaunchConfig::memory, 2),
    launch_field("cpus", "cpus", "", &LaunchConfig::cpus, 3),
    launch_field("gpu", "gpu", "", &LaunchConfig::gpu, 4, FileForm::gpu),
    launch_field("embedDocker", "embed-docker", "", &LaunchConfig::embed_docker, 5),
    launch_field("bind", "bind", "", &LaunchConfig::bind, 8),
    launch_field("ports", "port", "ports", &LaunchConfig::ports, 9),
    launch_field("volumes", "volume", "V", &LaunchConfig::volumes, 10),
    launch_field("profiles", "profiles", "profile", &LaunchConfig::profiles, 11),
    launch_field("hostAgentsConfig", "host-agents-config", "hac", &LaunchConfig::host_agents_config,
                 12),
    launch_field("gitAuth", "git-auth", "git", &LaunchConfig::git_auth, 13),
    launch_field("yoloConfig", "yolo-config", "yc", &LaunchConfig::yolo_config, 14),
    launch_field("verbose", "verbose", "", &LaunchConfig::verbose, 20),
    launch_field("skipSandboxWarning", "skip-sandbox-warning", "",
                 &LaunchConfig::skip_sandbox_warning, 21),
    launch_field("aptPackages", "apt-packages", "apt", &LaunchConfig::apt_packages, 15),
    launch_field("brewPackages", "brew-packages", "brew", &LaunchConfig::brew_packages, 16),
    launch_field("snapPackages", "snap-packages", "snap", &LaunchConfig::snap_packages, 17),
    launch_field("env", "env", "e", &LaunchConfig::env, 18),
    launch_field("langs", "langs", "lang", &LaunchConfig::langs, 19, FileForm::languages),
    launch_field("skipBuild", "skip-build", "", &LaunchConfig::skip_build, 22),
    launch_field("noCacheVolumes", "no-cache-volumes", "ncv", &LaunchConfig::no_cache_volumes, 6),
    launch_field("cacheDirs", "cache-dirs", "", &LaunchConfig::cache_dirs, 7),
    launch_field("initScript", "script", "s", &LaunchConfig::init_script, 23),
    launch_field("logKeep", "log-keep", "", &LaunchConfig::log_keep, 24),
    // No key of its own; in JSON only when it holds lines, so records without them look as before.
    launch_field("unknownLines", "", "", &LaunchConfig::unknown_lines, 0, FileForm::kept));

inline constexpr std::size_t kLaunchFileLines = 25;

// Calls `visit` with every field of the table, in table order.
template <class Visit>
void for_each_launch_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, kLaunchFields);
}

}  // namespace pondrel
