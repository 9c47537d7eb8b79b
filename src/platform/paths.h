#pragma once

#include <filesystem>
#include <optional>

namespace pondrel::platform {

// HOME when set and not empty, else the user database's home folder when not empty.
std::optional<std::filesystem::path> home_dir();

// Where programs keep state between runs: XDG_STATE_HOME when it holds an absolute path, else
// `.local/state` in the home folder; nullopt without either.
std::optional<std::filesystem::path> state_dir();

// Where programs keep their settings: XDG_CONFIG_HOME when it holds an absolute path, else
// `.config` in the home folder; nullopt without either.
std::optional<std::filesystem::path> config_dir();

// The running executable's path as the system reports it; links in it are not resolved.
std::optional<std::filesystem::path> executable_path();

// TMPDIR when set and not empty, else the system's per-user temporary folder, else /tmp.
std::filesystem::path temp_dir();

// A temporary folder that other users cannot write to, where the system has one:
// XDG_RUNTIME_DIR on Linux when it holds an absolute path, else temp_dir(); temp_dir() on macOS,
// whose TMPDIR is per user.
std::filesystem::path private_temp_dir();

// XDG_RUNTIME_DIR when it holds an absolute path: the user's own folder that ends with the
// session.
std::optional<std::filesystem::path> runtime_dir();

// The process's current working directory, as raw bytes.
std::optional<std::filesystem::path> current_dir();

// The absolute path of what `path` names, every link and "." or ".." resolved; nullopt when
// it does not exist or cannot be resolved.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// True when `path` names an existing directory, links followed.
bool is_directory(const std::filesystem::path& path);

// True when `path` names an existing regular file, links followed.
bool is_regular_file(const std::filesystem::path& path);

// True when asking the file system about `path` succeeds, links followed.
bool exists(const std::filesystem::path& path);

// True when `inner` is `outer` or lies below it, both with their links resolved; false when
// either does not exist.
bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace pondrel::platform
