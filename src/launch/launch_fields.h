#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "launch/launch_record.h"

// The launch record's fields, once: the JSON form, the user's word for each, the launch file
// writer and its reader all walk this table. A field's default is its value in `LaunchConfig{}`.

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
  std::string_view label;     // the user's word for it, as the editor and the review show it
  std::string_view file_key;  // empty: written and read with another field (`yolo`)
  std::string_view alias;     // the short key the reader also takes, or empty
  T LaunchConfig::*member;
  std::size_t file_line;  // where the writer puts it, counted from the first setting
  FileForm form = FileForm::plain;
};

template <class T>
constexpr LaunchField<T> launch_field(std::string_view json_key, std::string_view label,
                                      std::string_view file_key, std::string_view alias,
                                      T LaunchConfig::*member, std::size_t file_line,
                                      FileForm form = FileForm::plain) {
  return LaunchField<T>{json_key, label, file_key, alias, member, file_line, form};
}

// In declaration order, which is the JSON member order.
inline constexpr auto kLaunchFields = std::make_tuple(
    launch_field("agent", "Agent", "agent", "", &LaunchConfig::agent, 0, FileForm::agent),
    launch_field("agentArgs", "Agent arguments", "agent-args", "", &LaunchConfig::agent_args, 1,
                 FileForm::verbatim),
    launch_field("yolo", "Auto-approve", "", "", &LaunchConfig::yolo, 0),
    launch_field("memory", "Memory", "memory", "", &LaunchConfig::memory, 2),
    launch_field("cpus", "CPUs", "cpus", "", &LaunchConfig::cpus, 3),
    launch_field("gpu", "GPU", "gpu", "", &LaunchConfig::gpu, 4, FileForm::gpu),
    launch_field("embedDocker", "Embedded Docker", "embed-docker", "", &LaunchConfig::embed_docker,
                 5),
    launch_field("bind", "Bind address", "bind", "", &LaunchConfig::bind, 8),
    launch_field("ports", "Ports", "port", "ports", &LaunchConfig::ports, 9),
    launch_field("volumes", "Volumes", "volume", "V", &LaunchConfig::volumes, 10),
    launch_field("profiles", "Profiles", "profiles", "profile", &LaunchConfig::profiles, 11),
    launch_field("hostAgentsConfig", "Host agents config", "host-agents-config", "hac",
                 &LaunchConfig::host_agents_config, 12),
    launch_field("gitAuth", "Git auth", "git-auth", "git", &LaunchConfig::git_auth, 13),
    launch_field("yoloConfig", "Auto-approve project config", "yolo-config", "yc",
                 &LaunchConfig::yolo_config, 14),
    launch_field("verbose", "Verbose", "verbose", "", &LaunchConfig::verbose, 20),
    launch_field("skipSandboxWarning", "Skip sandbox warning", "skip-sandbox-warning", "",
                 &LaunchConfig::skip_sandbox_warning, 21),
    launch_field("aptPackages", "APT packages", "apt-packages", "apt", &LaunchConfig::apt_packages,
                 15),
    launch_field("brewPackages", "Brew packages", "brew-packages", "brew",
                 &LaunchConfig::brew_packages, 16),
    launch_field("snapPackages", "Snap packages", "snap-packages", "snap",
                 &LaunchConfig::snap_packages, 17),
    launch_field("env", "Environment", "env", "e", &LaunchConfig::env, 18),
    launch_field("langs", "Languages", "langs", "lang", &LaunchConfig::langs, 19,
                 FileForm::languages),
    launch_field("skipBuild", "Skip build", "skip-build", "", &LaunchConfig::skip_build, 22),
    launch_field("noCacheVolumes", "No cache volumes", "no-cache-volumes", "ncv",
                 &LaunchConfig::no_cache_volumes, 6),
    launch_field("cacheDirs", "Cache directories", "cache-dirs", "", &LaunchConfig::cache_dirs, 7),
    launch_field("initScript", "Init script", "script", "s", &LaunchConfig::init_script, 23),
    launch_field("logKeep", "Logs kept", "log-keep", "", &LaunchConfig::log_keep, 24),
    // No key of its own; in JSON only when it holds lines, so records without them look as before.
    launch_field("unknownLines", "Other settings", "", "", &LaunchConfig::unknown_lines, 0,
                 FileForm::kept));

inline constexpr std::size_t kLaunchFileLines = 25;

// Calls `visit` with every field of the table, in table order.
template <class Visit>
void for_each_launch_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, kLaunchFields);
}

}  // namespace pondrel
