#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launch/launch_config.h"
#include "launch/launch_problem.h"
#include "launch/launch_ref.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

// Where launch files live, and how they are reached beneath a workspace: the workspace (which
// may be a link) is opened once, and nothing below it is followed, so a planted link at a launch
// folder or file is refused rather than written through.
namespace pondrel {

inline constexpr std::string_view kLaunchExtension = ".conf";

// `<workspace>/.pondrel/launches` (shared) or `<workspace>/.pondrel/local/launches` (local).
std::filesystem::path launch_dir(const std::string& workspace, bool shared);

// `<launch dir>/<name>.conf`. The name is appended as text, so it must already have passed
// check_launch_name_component to stay inside the folder.
std::filesystem::path launch_file_path(const std::string& workspace, std::string_view name,
                                       bool shared);

// The folder below the workspace, as resolved beneath its descriptor.
std::string_view launch_rel(bool shared);
// `<name>.conf`.
std::string launch_file_name(std::string_view name);
// `<launch_rel>/<name>.conf`: the launch's file below the workspace.
std::string launch_relative(std::string_view name, bool shared);

// The largest launch file read or written.
inline constexpr std::size_t kMaxLaunchFileBytes = std::size_t{1024} * 1024;

// Tells one content of a launch file from another: SHA-256 in hex, so that what the user approved
// cannot be swapped for a crafted text of the same fingerprint. Callers use "" for no file.
std::string launch_fingerprint(std::string_view text);
// The refusal of a write over a file whose fingerprint is not the one the caller last saw.
inline constexpr std::string_view kChangedOnDisk = "Changed on disk";

// The launch file's text, or nullopt when there is none (a launch without a file is a fresh one).
// A file over kMaxLaunchFileBytes, or not UTF-8, is refused.
std::expected<std::optional<std::string>, std::string> read_launch_text(const LaunchRef& ref);
// The same, a file there but refused told by what may help (read_launch_text gives its text).
std::expected<std::optional<std::string>, LaunchProblem> read_launch_file(const LaunchRef& ref);
std::expected<std::optional<std::string>, LaunchProblem> read_launch_file(const LaunchRef& ref,
                                                                          int workspace_fd);
// The same beneath the workspace the caller has open, for a name it has checked.
std::expected<std::optional<std::string>, std::string> read_launch_text(const LaunchRef& ref,
                                                                        int workspace_fd);

// The refusal for a link found at `relative` below the workspace.
// Nothing there: the entry, or a folder on the way to it, does not exist.
bool is_absent(const platform::OsError& error);

std::string link_refusal(const std::string& workspace, std::string_view relative);
// The text for a failure below the workspace: a link is named, other errors are the system's.
std::string describe_beneath(const platform::OsError& error, int workspace_fd,
                             const std::string& workspace, std::string_view relative);

// The workspace when it exists; nullopt when it does not. Every command but a save enters the
// workspace here, so one that may not be a workspace is refused first.
std::expected<std::optional<platform::UniqueFd>, std::string> open_existing_workspace(
    const std::string& workspace);
// The launch folder when it exists; nullopt when it (or the workspace) does not.
std::expected<std::optional<platform::UniqueFd>, std::string> open_existing_launch_dir(
    const std::string& workspace, int workspace_fd, bool shared);
// The workspace's launch folder when both exist; none when either is missing.
std::expected<std::optional<platform::UniqueFd>, std::string> existing_launch_dir(
    const std::string& workspace, bool shared);

// The workspace opened, created first when missing (it is the user's choice and may be a link;
// below it nothing is followed). The workspace rule judges a missing one by its path before it is
// made, and the folder opened.
std::expected<platform::UniqueFd, std::string> make_workspace(const std::string& workspace);

struct PreparedDir {
  platform::UniqueFd root;
  platform::UniqueFd dir;
};
// Creates the launch folder (and for a local one its ignore file) beneath the open workspace
// `root`, and opens it.
std::expected<PreparedDir, std::string> prepare_launch_dir(const std::string& workspace,
                                                           platform::UniqueFd root, bool shared);
// The same for a save of the launch `ref`, a failure told by what may help: there is no file
// for Run to use while its folder cannot be made.
std::expected<PreparedDir, LaunchProblem> prepare_launch_dir_for(const LaunchRef& ref,
                                                                 platform::UniqueFd root);
// `make_workspace`, then the above.
std::expected<PreparedDir, std::string> prepare_launch_dir(const std::string& workspace,
                                                           bool shared);

// `parse_launch_file` for the text of the launch `ref`'s file when it must be taken whole
// (edited, or reviewed before it runs): one the reader would cut is refused, naming the file,
// since the items left out would be lost or go unseen.
std::expected<LaunchConfig, std::string> parse_whole_launch_file(const LaunchRef& ref,
                                                                 std::string_view text);
// The same, the refusal told by what may help.
std::expected<LaunchConfig, LaunchProblem> parse_whole_launch(const LaunchRef& ref,
                                                              std::string_view text);

}  // namespace pondrel
