#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// A run's terminal script holds an advisory lock (flock) on `<run id>.live` from before its
// checks until the launcher exits: the lock ends with the processes, however they end, so a run
// whose script was killed reads as ended at once. The files live in `pondrel/runs` of
// XDG_RUNTIME_DIR, else of the run history's folder; the folders are the owner's alone.

namespace pondrel {

// What a run's file says. `waiting`: made, but no script has taken its lock yet; `live`: its
// lock is held; `gone`: the lock was taken and is free again, so every holder has exited.
enum class RunLiveness { waiting, live, gone };

using RunLivenessMap = std::map<std::string, RunLiveness, std::less<>>;

// Makes the run's empty file (0600, exclusively, links not followed) and answers its absolute
// path, for the terminal script to lock.
std::expected<std::filesystem::path, std::string> prepare_live_file(std::string_view id);

// The absolute path of the files' folder; nullopt without a folder to keep them in.
std::optional<std::filesystem::path> live_runs_folder();

// Every run that has a file, by id. Each is asked on a fresh descriptor.
RunLivenessMap probe_live_runs();

// Removes the run's file, if any.
void remove_live_file(std::string_view id);

// Script lines that open the file on a descriptor the launcher inherits, take the lock without
// waiting and mark it taken; without `flock` the run is simply not marked.
std::string live_lock_shell(const std::filesystem::path& file);

}  // namespace pondrel
