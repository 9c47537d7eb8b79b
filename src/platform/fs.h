#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"
#include "platform/unique_fd.h"

namespace pondrel::platform {

// Folder operations on descriptors. A path "beneath" a folder descriptor is relative, made of
// plain names separated by "/", and is resolved without leaving that folder and without
// following any symbolic link: a link anywhere on the way fails with ELOOP. What another
// program may have planted in a cloned workspace is never written through.

// Errors of these operations that are not the system's own.
inline constexpr int not_regular_file = -1;  // a FIFO, device or socket where a file belongs
inline constexpr int file_too_large = -2;    // over the reader's limit
inline constexpr int has_other_names = -3;   // a hard link: rewriting it would change the others
inline constexpr int not_in_place = -4;  // only a rewrite in place was left, and it was not allowed

// 16 hex digits from the system's random source: a part of a name others must not guess.
std::string random_hex();

// True when the text holds no NUL, which the system would silently cut the path at.
bool is_nul_free(std::string_view text);

// Opens a folder by path, following links (a workspace may itself be a link).
std::expected<UniqueFd, OsError> open_dir(const std::filesystem::path& path);

// Opens `relative` beneath `dir_fd` with open(2) flags (O_NOFOLLOW and O_CLOEXEC are added).
std::expected<UniqueFd, OsError> open_beneath(int dir_fd, std::string_view relative, int flags,
                                              mode_t mode = 0);

// The portable resolution that open_beneath falls back to: one name at a time with O_NOFOLLOW.
std::expected<UniqueFd, OsError> open_beneath_walk(int dir_fd, std::string_view relative, int flags,
                                                   mode_t mode = 0);

// Creates the folders of `relative` beneath `dir_fd` that are missing (0777 less the umask)
// and opens the last one.
std::expected<UniqueFd, OsError> make_dirs_beneath(int dir_fd, std::string_view relative);

// The first leading part of `relative` (e.g. ".pondrel/launches") that is a symbolic link.
std::optional<std::string> find_link_beneath(int dir_fd, std::string_view relative);

enum class EntryKind { missing, file, directory, link, other };

// What `name` in the folder is, links not followed; `missing` when it cannot be asked.
EntryKind entry_kind(int dir_fd, std::string_view name);

enum class EntryType { missing, regular, directory, link, fifo, socket, char_device, block_device };

// The type of `name` in the folder, links not followed; `missing` when it cannot be asked.
EntryType entry_type(int dir_fd, std::string_view name);

// True when the path, links followed on the way but not at its end, reaches the very entry
// `name` of the folder: no link was swapped in between.
bool same_entry(int dir_fd, std::string_view name, const std::filesystem::path& path);

// The names in a folder, without "." and "..", in the order the system gives them; at most
// `limit` of them, for a folder someone else may fill.
std::expected<std::vector<std::string>, OsError> list_dir(
    int dir_fd, std::size_t limit = std::numeric_limits<std::size_t>::max());
std::expected<std::vector<std::string>, OsError> list_dir(const std::filesystem::path& path);

// Removes one file (not a folder); a link is removed, not what it names.
std::expected<void, OsError> remove_file(int dir_fd, std::string_view name);
std::expected<void, OsError> remove_file(const std::filesystem::path& path);

// Creates the folder (its parents as usual) and makes it the owner's alone (0700), also when
// it existed already.
std::expected<void, OsError> make_private_dir(const std::filesystem::path& path);

// Creates the folder `name` in `dir_fd` when missing, opens it without following a link (ELOOP
// for one) and makes it the owner's alone (0700).
std::expected<UniqueFd, OsError> make_private_dir_beneath(int dir_fd, std::string_view name);

// Appends `content` to the regular file `name` in one write, creating it when missing; the file
// gets exactly `mode`. Writers appending whole lines this way never split each other's lines.
std::expected<void, OsError> append_to_file(int dir_fd, std::string_view name,
                                            std::string_view content, mode_t mode);

// The size of an open regular file.
std::expected<std::uint64_t, OsError> file_size(int fd);

// Whether another open file holds an advisory lock (flock) on the file: a shared one is tried
// without waiting and let go at once.
std::expected<bool, OsError> is_locked(int fd);

// At most `limit` bytes of an open regular file from `offset` on (fewer at its end).
std::expected<std::string, OsError> read_at(int fd, std::uint64_t offset, std::size_t limit);

// Renames in one step, failing with EEXIST instead of replacing an existing entry.
std::expected<void, OsError> rename_no_replace(int from_dir_fd, std::string_view from_name,
                                               int to_dir_fd, std::string_view to_name);

enum class ModeRule {
  exact,       // the file gets exactly the mode asked for
  less_umask,  // the process's umask takes bits away, as for any new file
};

// Creates a new file with `mode` and writes it whole. Fails with EEXIST when anything (a link
// included) is at the path; a failed write leaves no file.
std::expected<void, OsError> write_new_file(int dir_fd, std::string_view name,
                                            std::string_view content, mode_t mode,
                                            ModeRule rule = ModeRule::exact);
std::expected<void, OsError> write_new_file(const std::filesystem::path& path,
                                            std::string_view content, mode_t mode,
                                            ModeRule rule = ModeRule::exact);

// How replace_file may fall back to rewriting the old file in place when the folder takes no
// new file: with the same content, with `content` instead (a form whose reader can tell a cut
// write), or not at all (then not_in_place).
struct InPlace {
  bool allowed = true;
  std::optional<std::string_view> content;
};

enum class Replaced { whole, in_place };

// Replaces the regular file `name` in the folder all at once: a temporary file of an
// unpredictable name, created with the final mode, is written, flushed and renamed over it,
// then the folder is flushed. Temporary files of earlier saves that a crash left behind are
// removed. Unset `mode`: the old file's mode, or 0666 less the umask for a new file. A link
// or anything but a regular file at `name` is refused, never replaced. When no temporary file
// can be created but the old file is writable, it is rewritten in place as `in_place` allows
// (its mode set first, the new text written over the old and the rest cut off after), unless
// it has other names (hard links) that would change with it: then has_other_names.
std::expected<Replaced, OsError> replace_file(int dir_fd, std::string_view name,
                                              std::string_view content,
                                              std::optional<mode_t> mode = std::nullopt,
                                              InPlace in_place = {});

// Reads a regular file of at most `limit` bytes; opening never blocks (a FIFO is refused).
std::expected<std::string, OsError> read_regular_file(int dir_fd, std::string_view relative,
                                                      std::size_t limit);
// The same by path, following links.
std::expected<std::string, OsError> read_regular_file(const std::filesystem::path& path,
                                                      std::size_t limit);

// What read_text_file takes at most: it reads small files of settings, never data.
inline constexpr std::size_t kMaxReadBytes = std::size_t{16} * 1024 * 1024;

// read_regular_file for text: bytes that are not UTF-8 fail with EILSEQ.
std::expected<std::string, OsError> read_text_file(int dir_fd, std::string_view relative,
                                                   std::size_t limit);
std::expected<std::string, OsError> read_text_file(const std::filesystem::path& path,
                                                   std::size_t limit = kMaxReadBytes);

// replace_file by path: a symbolic link at `path` is kept and the file it points to is replaced;
// anything but a regular file there (a device, a FIFO, a folder) is refused, never replaced.
std::expected<void, OsError> write_file_atomically(const std::filesystem::path& path,
                                                   std::string_view content,
                                                   std::optional<mode_t> mode = std::nullopt);

// Creates the folder with any missing parents (0777 less the umask).
std::expected<void, OsError> create_directories(const std::filesystem::path& path);

// Which file something is, whatever path reached it: bind mounts and links included.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file or folder.
std::expected<FileIdentity, OsError> file_identity(int fd);

// The open folder's identity followed by each folder above it up to `/`, found through ".."
// (so a bind mount's parent is the folder it is mounted in): what it is and what holds it, by
// identity rather than by the spelling of a path.
std::expected<std::vector<FileIdentity>, OsError> folder_chain(int dir_fd);

// A file as reached through `path` (links followed) and when it last changed: equal stamps mean
// the same text unless it was rewritten at its size within one tick of the file system's clock.
struct FileStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
std::expected<FileStamp, OsError> file_stamp(const std::filesystem::path& path);

// Pieces whose source differs by operating system; CMake picks the file.
namespace os {
// A resolution that the system makes race-free by itself (openat2 on Linux); ENOSYS when the
// system has none, so the caller walks the path itself.
std::expected<UniqueFd, OsError> open_beneath_native(int dir_fd, std::string_view relative,
                                                     int flags, mode_t mode);
// EINVAL or ENOSYS when the file system cannot rename without replacing.
int rename_exclusive(int from_dir_fd, const char* from, int to_dir_fd, const char* to);
}  // namespace os

}  // namespace pondrel::platform
