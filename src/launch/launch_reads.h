#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_config.h"

// What the launcher reads for a launch beside its launch files and inside the workspace, where
// an agent can write: the workspace's profile folders the launch names (they shadow the user's
// own) and an init script kept in the workspace. Each is reviewed and pinned like a launch file.
namespace pondrel {

// One entry below a folder: GNU find's %y letter (f, d, l, p, s, c, b) and its path relative to
// the folder.
struct ListedEntry {
  char type = 'f';
  std::string path;
};

// A folder's pin holds at most this many entries, and its files at most this many bytes each and
// together: a planted folder is refused rather than read without bound.
inline constexpr std::size_t kMaxPinnedEntries = 1000;
inline constexpr std::size_t kMaxPinnedFileBytes = std::size_t{1024} * 1024;
inline constexpr std::size_t kMaxPinnedBytes = std::size_t{8} * 1024 * 1024;

// Every entry strictly below the open folder, at any depth, no link followed, sorted as
// `LC_ALL=C sort` sorts their listing lines. `shown` names the folder in errors: past
// kMaxPinnedEntries, or a name holding a line feed (which no listing line can carry).
std::expected<std::vector<ListedEntry>, std::string> list_folder(int dir_fd,
                                                                 std::string_view shown);

// The listing a folder's pin is the SHA-256 of: one "<type> <path>\n" line per entry, in the
// order above; the text of
//   LC_ALL=C find -P DIR -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort
std::string folder_listing_text(const std::vector<ListedEntry>& entries);
std::expected<std::string, std::string> folder_listing_text(int dir_fd, std::string_view shown);

// "profile folder", "profile file" or "init script".
inline constexpr std::array<std::string_view, 3> kReadKinds = {"profile folder", "profile file",
                                                               "init script"};

// One thing the launcher reads beside the launch files.
struct LaunchRead {
  std::string kind;      // one of kReadKinds
  std::string relative;  // below the workspace
  bool listing = false;  // a folder, known by its listing; else a regular file's bytes
  std::optional<std::string> content;  // nullopt: nothing there (an init script not made yet)
};

// The reads of a launch whose files (both scopes) say `configs`. Refused, with a reason naming
// the path, when one cannot be pinned: a link or special file where the launcher would read,
// a folder or file past the bounds above, an init script reached through a link.
std::expected<std::vector<LaunchRead>, std::string> launch_reads(
    const std::string& workspace, const std::vector<LaunchConfig>& configs);

// The one read at `relative` as it is now, for a record made once the launcher started.
std::expected<std::optional<std::string>, std::string> read_again(const std::string& workspace,
                                                                  std::string_view relative,
                                                                  bool listing);

}  // namespace pondrel
