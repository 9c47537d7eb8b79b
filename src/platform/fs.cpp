/*
 * Works on files and folders through descriptors, so that a folder, once opened, stays the same
 * one however its path changes. The functions for names beneath a folder refuse absolute paths and
 * "..", and the walk they can fall back on follows no link; the functions that take a full path
 * mostly open its folder and then share the same code. Saving writes a temporary file beside the
 * target and renames it over the old one, with an in-place rewrite only where the folder takes no
 * new file and the caller allows it. Failures come back as an OsError with code and text.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/utf8.h"

namespace pondrel::platform {

namespace {

// A temporary file this old was left by a save that will not come back for it.
constexpr std::time_t kStaleTempSeconds = 30;

// The closing function for the directory handle below; it drops closedir's result.
inline void close_dir(DIR* dir) {
  ::closedir(dir);
}
using UniqueDir = Handle<DIR*, close_dir, nullptr>;

// Writes all of `content`, retrying short writes and interruptions.
std::expected<void, OsError> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(last_os_error());
    }
    // After a short write the rest stays in `content`: 3 of 10 bytes written leaves 7 for the next
    // round.
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Follows symbolic links at `path` to the file they finally name (which may not exist yet).
std::expected<std::filesystem::path, OsError> final_target(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // Any lstat failure ends the search with the path as it stands, so a missing file can still be
    // created and other errors show up when the path is used.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return path;
    }
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) {
      return std::unexpected(os_error(ec.value()));
    }
    // A relative target is joined to the folder that holds the link, not to the working folder.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(os_error(ELOOP));
}

std::unexpected<OsError> failure(int code) {
  return std::unexpected(os_error(code));
}

std::unexpected<OsError> last_failure() {
  return std::unexpected(last_os_error());
}

// Gives the codes that have no system text a text of their own; the rest are taken as errno
// values.
OsError error_of(int code) {
  switch (code) {
    case not_regular_file:
      return OsError{code, "not a regular file"};
    case file_too_large:
      return OsError{code, "file too large"};
    case has_other_names:
      return OsError{code, "file has other names; not rewritten in place"};
    case not_in_place:
      return OsError{code, "the folder takes no new file; not rewritten in place"};
    default:
      return os_error(code);
  }
}

// The names of a relative path; nullopt when it is absolute or holds "", "." or "..".
std::optional<std::vector<std::string>> split_relative(std::string_view relative) {
  // Cuts at each '/': "a/b" yields "a", then "b". An empty part is refused, so "a//b" and "a/"
  // both give nullopt. A returned list has at least one name, which open_walk relies on when it
  // takes the last.
  std::vector<std::string> parts;
  if (relative.empty() || relative.front() == '/' || !is_nul_free(relative)) {
    return std::nullopt;
  }
  for (;;) {
    const std::size_t slash = std::min(relative.find('/'), relative.size());
    const std::string_view part = relative.substr(0, slash);
    if (part.empty() || part == "." || part == "..") {
      return std::nullopt;
    }
    parts.emplace_back(part);
    if (slash == relative.size()) {
      return parts;
    }
    relative.remove_prefix(slash + 1);
  }
}

// A failed open with O_NOFOLLOW says ELOOP or ENOTDIR depending on flags and system; a link
// always reads as ELOOP here.
int link_aware_errno(int dir_fd, const std::string& name, int code) {
  // Looks at the entry again only for the codes a refused link can cause. If it is no link, the
  // original code stands, so a plain file in a folder's place still reads as ENOTDIR.
  if (code == ELOOP || code == ENOTDIR || code == EMLINK) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return ELOOP;
    }
  }
  return code;
}

// Opens each name in turn with O_NOFOLLOW: no link is followed and ".." never occurs, so the
// walk cannot leave the folder.
std::expected<UniqueFd, OsError> open_walk(int dir_fd, const std::vector<std::string>& parts,
                                           int flags, mode_t mode) {
  // Owns the folder reached so far, while `at` is only its number. The caller's `dir_fd` is used
  // for the first step and never owned.
  UniqueFd held;
  int at = dir_fd;
  // Stops before the last name, which is opened with the caller's flags instead. For "a/b/c", a
  // and b are opened as folders and c as asked; for a single name the loop does not run.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    UniqueFd next(::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      return failure(link_aware_errno(at, parts[i], errno));
    }
    held = std::move(next);
    at = held.get();
  }
  UniqueFd fd(::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) {
    return failure(link_aware_errno(at, parts.back(), errno));
  }
  return fd;
}

// Removes what earlier saves of `name` left behind when they died before their rename.
void remove_stale_temps(int dir_fd, std::string_view prefix) {
  // Cleaning up is a courtesy to the save that follows, so a folder that cannot be listed is no
  // error.
  const auto names = list_dir(dir_fd);
  if (!names) {
    return;
  }
  const std::time_t now = std::time(nullptr);
  for (const std::string& entry : *names) {
    // Only regular files with the prefix go, and only when older than 30 seconds: one aged 30
    // stays, one aged 31 is removed. The age spares the temporary file of another save that is
    // still running.
    struct stat st {};
    if (entry.starts_with(prefix) &&
        ::fstatat(dir_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        now - st.st_mtime > kStaleTempSeconds) {
      ::unlinkat(dir_fd, entry.c_str(), 0);
    }
  }
}

// Gives an open file exactly `mode`; the call is made only when the mode differs.
bool set_mode(int fd, mode_t mode) {
  struct stat st {};
  // The mask 07777 keeps the permission bits with setuid, setgid and sticky, and leaves out the
  // file type.
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode) {
    return true;
  }
  return ::fchmod(fd, mode) == 0;
}

// Judges the open descriptor rather than a name, so the answer holds for the very file that is
// read or written next. A folder gets the usual EISDIR, other kinds get not_regular_file.
std::expected<void, OsError> check_regular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return last_failure();
  }
  if (S_ISDIR(st.st_mode)) {
    return failure(EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(error_of(not_regular_file));
  }
  return {};
}

// The fallback for a folder we may not create files in: truncate and rewrite the file itself.
std::expected<void, OsError> rewrite_in_place(int dir_fd, const std::string& name,
                                              std::string_view content,
                                              std::optional<mode_t> mode) {
  // Opened without O_TRUNC, so the old text survives until it is written over. O_NONBLOCK keeps a
  // FIFO put there meanwhile from making the open wait; check_regular then turns away what is not
  // a plain file.
  UniqueFd fd(::openat(dir_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    return failure(link_aware_errno(dir_fd, name, errno));
  }
  if (auto regular = check_regular(fd.get()); !regular) {
    return regular;
  }
  // Another name of the file may lie outside the folder: writing would change it there too.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return last_failure();
  }
  if (st.st_nlink > 1) {
    return std::unexpected(error_of(has_other_names));
  }
  // Narrow the mode before a hidden value reaches the file.
  if (mode && ::fchmod(fd.get(), *mode) != 0) {
    return last_failure();
  }
  // Written over the old text and only then cut to length: the file is never empty on the way,
  // and a write cut short leaves the new text's start before the old text's rest.
  if (auto written = write_all(fd.get(), content); !written) {
    return std::unexpected(written.error());
  }
  // Needed when the new text is shorter: 4 bytes written over 10 leave 6 old ones at the end until
  // this cut.
  if (::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0) {
    return last_failure();
  }
  if (::fsync(fd.get()) != 0) {
    return last_failure();
  }
  return {};
}

std::expected<std::string, OsError> read_open_file(int fd, std::size_t limit) {
  // The caller opens with O_NONBLOCK, so a FIFO gets as far as this check and is refused before
  // any read.
  if (auto regular = check_regular(fd); !regular) {
    return std::unexpected(regular.error());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return last_failure();
  }
  // Refuses a large file before reading any of it. A file of exactly `limit` bytes is accepted.
  if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    return std::unexpected(error_of(file_too_large));
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_failure();
    }
    // Only a read of 0 bytes ends the loop, so the size seen above is a hint for reserving and a
    // file that shrank or grew is still read to its real end.
    if (n == 0) {
      return content;
    }
    // The file may grow while it is read.
    if (content.size() + static_cast<std::size_t>(n) > limit) {
      return std::unexpected(error_of(file_too_large));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

// The folder that holds `path` and the name in it; links in the folder's path are followed.
std::expected<std::pair<UniqueFd, std::string>, OsError> open_parent(
    const std::filesystem::path& path) {
  // Needed before the path goes to a system call, which would stop at the NUL and reach another
  // file.
  if (!is_nul_free(path.native())) {
    return std::unexpected(OsError{EINVAL, "path contains a NUL character"});
  }
  const std::filesystem::path parent = path.parent_path();
  auto dir = open_dir(parent.empty() ? std::filesystem::path(".") : parent);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  // The name is kept apart from the folder, so a link at the end of the path is not followed here;
  // what happens to it is up to the caller.
  return std::pair<UniqueFd, std::string>(std::move(*dir), path.filename().string());
}

}  // namespace

// Gives 16 hex digits from two 32-bit numbers, each padded to 8 so that the length is fixed; the
// 17th char holds the terminating NUL.
std::string random_hex() {
  std::random_device random;
  char text[17];
  (void)std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(random()),
                      static_cast<unsigned>(random()));
  return text;
}

bool is_nul_free(std::string_view text) {
  return text.find('\0') == std::string_view::npos;
}

std::expected<UniqueFd, OsError> open_dir(const std::filesystem::path& path) {
  if (!is_nul_free(path.native())) {
    return std::unexpected(OsError{EINVAL, "path contains a NUL character"});
  }
  // An empty path is answered as open would, with ENOENT, and does not mean the current folder.
  // Callers that want that pass ".".
  if (path.empty()) {
    return failure(ENOENT);
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    return last_failure();
  }
  return fd;
}

std::expected<UniqueFd, OsError> open_beneath(int dir_fd, std::string_view relative, int flags,
                                              mode_t mode) {
  // Checked before either way of opening, so both refuse the same names with EINVAL.
  const auto parts = split_relative(relative);
  if (!parts) {
    return failure(EINVAL);
  }
  auto native = os::open_beneath_native(dir_fd, relative, flags, mode);
  // Only ENOSYS, a system without the native call, leads to the walk. Every other result, good or
  // bad, is final.
  if (native || native.error().code != ENOSYS) {
    if (!native && native.error().code == ENOTDIR) {
      // A link where a folder belongs: say so as the walk would.
      if (find_link_beneath(dir_fd, relative)) {
        return failure(ELOOP);
      }
    }
    return native;
  }
  return open_walk(dir_fd, *parts, flags, mode);
}

// Takes the walk without trying the native call, under the same rules for names.
std::expected<UniqueFd, OsError> open_beneath_walk(int dir_fd, std::string_view relative, int flags,
                                                   mode_t mode) {
  const auto parts = split_relative(relative);
  if (!parts) {
    return failure(EINVAL);
  }
  return open_walk(dir_fd, *parts, flags, mode);
}

std::expected<UniqueFd, OsError> make_dirs_beneath(int dir_fd, std::string_view relative) {
  const auto parts = split_relative(relative);
  if (!parts) {
    return failure(EINVAL);
  }
  UniqueFd held;
  int at = dir_fd;
  for (const std::string& part : *parts) {
    // A name that exists already is accepted here whatever it is; the open below then fails unless
    // it is a real folder. A link gives ELOOP, a plain file ENOTDIR.
    if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
      return last_failure();
    }
    UniqueFd next(::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      return failure(link_aware_errno(at, part, errno));
    }
    // The next folder was opened relative to the old one, so the old descriptor may be let go only
    // now.
    held = std::move(next);
    at = held.get();
  }
  return held;
}

// Tests growing prefixes from the left: for "a/b/c" it looks at "a", "a/b" and "a/b/c", and
// returns the first that is a link. Since earlier parts were found not to be links, each lookup
// passes through real folders. A name that cannot be looked up ends the search with nullopt.
std::optional<std::string> find_link_beneath(int dir_fd, std::string_view relative) {
  const auto parts = split_relative(relative);
  if (!parts) {
    return std::nullopt;
  }
  std::string prefix;
  for (const std::string& part : *parts) {
    if (!prefix.empty()) {
      prefix += '/';
    }
    prefix += part;
    struct stat st {};
    if (::fstatat(dir_fd, prefix.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
      return prefix;
    }
  }
  return std::nullopt;
}

EntryKind entry_kind(int dir_fd, std::string_view name) {
  const std::string text(name);
  struct stat st {};
  // The NUL test comes first because c_str would end at it and the lookup would find a shorter
  // name. Any failed lookup counts as missing, not only ENOENT.
  if (!is_nul_free(name) || ::fstatat(dir_fd, text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::missing;
  }
  if (S_ISLNK(st.st_mode)) {
    return EntryKind::link;
  }
  if (S_ISREG(st.st_mode)) {
    return EntryKind::file;
  }
  return S_ISDIR(st.st_mode) ? EntryKind::directory : EntryKind::other;
}

// Like entry_kind, but tells FIFOs, sockets and the two kinds of device apart, which entry_kind
// joins as `other`.
EntryType entry_type(int dir_fd, std::string_view name) {
  const std::string text(name);
  struct stat st {};
  if (!is_nul_free(name) || ::fstatat(dir_fd, text.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryType::missing;
  }
  switch (st.st_mode & S_IFMT) {
    case S_IFREG:
      return EntryType::regular;
    case S_IFDIR:
      return EntryType::directory;
    case S_IFLNK:
      return EntryType::link;
    case S_IFIFO:
      return EntryType::fifo;
    case S_IFSOCK:
      return EntryType::socket;
    case S_IFCHR:
      return EntryType::char_device;
    case S_IFBLK:
      return EntryType::block_device;
    default:
      return EntryType::missing;
  }
}

// Two names are the same entry when device and inode number both match, since inode numbers repeat
// across file systems. Neither lookup follows a link at the end, so a link and its target are
// different entries. The numbers are compared only after both lookups have succeeded.
bool same_entry(int dir_fd, std::string_view name, const std::filesystem::path& path) {
  const std::string text(name);
  struct stat beneath {};
  struct stat by_path {};
  return is_nul_free(name) && ::fstatat(dir_fd, text.c_str(), &beneath, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::lstat(path.c_str(), &by_path) == 0 && beneath.st_dev == by_path.st_dev &&
         beneath.st_ino == by_path.st_ino;
}

std::expected<std::vector<std::string>, OsError> list_dir(int dir_fd, std::size_t limit) {
  // The stream takes its own descriptor: closing it must not close the caller's.
  const int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return last_failure();
  }
  // The duplicate shares its read position with the caller's descriptor, so the stream is rewound
  // before reading; otherwise a second listing of the same folder could start at its end.
  UniqueDir dir(::fdopendir(copy));
  if (!dir) {
    // The code is saved first because close may change errno. A failed fdopendir has not taken the
    // descriptor over, so it is closed here.
    const int code = errno;
    ::close(copy);
    return failure(code);
  }
  ::rewinddir(dir.get());
  std::vector<std::string> names;
  // The limit counts the names returned, without "." and "..", and cuts the list short without an
  // error.
  while (names.size() < limit) {
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      break;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") {
      names.emplace_back(name);
    }
  }
  return names;
}

std::expected<std::vector<std::string>, OsError> list_dir(const std::filesystem::path& path) {
  auto dir = open_dir(path);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  return list_dir(dir->get());
}

std::expected<void, OsError> remove_file(int dir_fd, std::string_view name) {
  const std::string text(name);
  // Flags of 0 remove files and links but not folders; a link itself goes, not what it points to.
  if (::unlinkat(dir_fd, text.c_str(), 0) != 0) {
    return last_failure();
  }
  return {};
}

std::expected<void, OsError> remove_file(const std::filesystem::path& path) {
  auto parent = open_parent(path);
  if (!parent) {
    return std::unexpected(parent.error());
  }
  return remove_file(parent->first.get(), parent->second);
}

std::expected<void, OsError> make_private_dir(const std::filesystem::path& path) {
  std::error_code ignored;
  // Missing parents get the ordinary mode; only the last folder is private. A failure here is left
  // for mkdir, which then fails too and reports it.
  std::filesystem::create_directories(path.parent_path(), ignored);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(last_os_error());
  }
  // Mkdir leaves the mode of an existing folder alone, so the mode is set in either case.
  if (::chmod(path.c_str(), 0700) != 0) {
    return std::unexpected(last_os_error());
  }
  return {};
}

std::expected<UniqueFd, OsError> make_private_dir_beneath(int dir_fd, std::string_view name) {
  const std::string folder(name);
  if (::mkdirat(dir_fd, folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return last_failure();
  }
  // Opening beneath refuses a link in the folder's place, and the mode is then set through the
  // descriptor, so it reaches exactly the folder that is returned.
  auto fd = open_beneath(dir_fd, folder, O_RDONLY | O_DIRECTORY);
  if (!fd) {
    return fd;
  }
  if (!set_mode(fd->get(), 0700)) {
    return last_failure();
  }
  return fd;
}

std::expected<void, OsError> append_to_file(int dir_fd, std::string_view name,
                                            std::string_view content, mode_t mode) {
  // O_APPEND puts each write at the current end of the file even when others write too. O_NONBLOCK
  // keeps a FIFO from blocking the open until check_regular refuses it.
  auto fd = open_beneath(dir_fd, name, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, mode);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  if (auto regular = check_regular(fd->get()); !regular) {
    return regular;
  }
  // The mode given to open counts only for a new file and is narrowed by the umask, so it is set
  // again before the content goes in.
  if (!set_mode(fd->get(), mode)) {
    return last_failure();
  }
  // One write: a line split in two could interleave with another writer's.
  for (;;) {
    const ssize_t n = ::write(fd->get(), content.data(), content.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return last_failure();
    }
    // A short write is reported as EIO and not continued; the part already written stays in the
    // file.
    if (static_cast<std::size_t>(n) != content.size()) {
      return failure(EIO);
    }
    return {};
  }
}

std::expected<std::uint64_t, OsError> file_size(int fd) {
  if (auto regular = check_regular(fd); !regular) {
    return std::unexpected(regular.error());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return last_failure();
  }
  return static_cast<std::uint64_t>(st.st_size);
}

// Tests by trying: a shared lock is refused at once only while someone holds an exclusive one, so
// shared holders do not count as locked. The test lock is dropped again straight away. A flock
// lock belongs to the open file, so `fd` must not carry a lock the caller wants to keep.
std::expected<bool, OsError> is_locked(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  if (errno == EWOULDBLOCK) {
    return true;
  }
  return last_failure();
}

std::expected<std::string, OsError> read_at(int fd, std::uint64_t offset, std::size_t limit) {
  if (auto regular = check_regular(fd); !regular) {
    return std::unexpected(regular.error());
  }
  std::string content;
  char buffer[65536];
  while (content.size() < limit) {
    // Asks for no more than is still missing, so the result never exceeds `limit`: with a limit of
    // 100000 the reads ask for 65536 and then 34464 bytes, if each is filled.
    const std::size_t want = std::min(sizeof buffer, limit - content.size());
    // pread leaves the descriptor's own position alone. The offset moves on with what has been
    // collected, so a short read continues where it stopped.
    const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(offset + content.size()));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_failure();
    }
    // The end of the file gives a shorter result, and an offset beyond it an empty one, without an
    // error.
    if (n == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::expected<void, OsError> rename_no_replace(int from_dir_fd, std::string_view from_name,
                                               int to_dir_fd, std::string_view to_name) {
  const std::string from(from_name);
  const std::string to(to_name);
  const int code = os::rename_exclusive(from_dir_fd, from.c_str(), to_dir_fd, to.c_str());
  if (code == 0) {
    return {};
  }
  // These three codes say that the exclusive rename is not supported; any other, such as EEXIST
  // for a taken name, is the real answer.
  if (code != EINVAL && code != ENOSYS && code != ENOTSUP) {
    return failure(code);
  }
  // A file system without exclusive rename: check first, then rename.
  if (entry_kind(to_dir_fd, to) != EntryKind::missing) {
    return failure(EEXIST);
  }
  if (::renameat(from_dir_fd, from.c_str(), to_dir_fd, to.c_str()) != 0) {
    return last_failure();
  }
  return {};
}

std::expected<void, OsError> write_new_file(int dir_fd, std::string_view name,
                                            std::string_view content, mode_t mode, ModeRule rule) {
  const std::string text(name);
  UniqueFd fd(
      ::openat(dir_fd, text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  // O_EXCL fails on a name that is taken, even by a link. This returns before `fail` exists, so a
  // file that was there before is never removed.
  if (!fd) {
    return last_failure();
  }
  // Removes the half-written file so that a retry finds the name free. The caller's error is built
  // before this runs, so the cleanup cannot change the errno it reports.
  const auto fail = [&](OsError error) -> std::expected<void, OsError> {
    fd.reset();
    ::unlinkat(dir_fd, text.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  // The umask may have narrowed the mode asked for.
  if (rule == ModeRule::exact && !set_mode(fd.get(), mode)) {
    return fail(last_os_error());
  }
  if (auto written = write_all(fd.get(), content); !written) {
    return fail(written.error());
  }
  // Closed by hand because close can be the first to report a failed write. release gives the
  // descriptor up first, so it is not closed a second time.
  if (::close(fd.release()) != 0) {
    return fail(last_os_error());
  }
  return {};
}

std::expected<void, OsError> write_new_file(const std::filesystem::path& path,
                                            std::string_view content, mode_t mode, ModeRule rule) {
  auto parent = open_parent(path);
  if (!parent) {
    return std::unexpected(parent.error());
  }
  return write_new_file(parent->first.get(), parent->second, content, mode, rule);
}

std::expected<Replaced, OsError> replace_file(int dir_fd, std::string_view name,
                                              std::string_view content, std::optional<mode_t> mode,
                                              InPlace in_place) {
  const std::string target(name);
  // The name must be a single entry of `dir_fd`: a slash would lead to another folder, and the
  // temporary name made from it would no longer lie beside the target.
  if (!is_nul_free(name) || target.empty() || target.find('/') != std::string::npos) {
    return failure(EINVAL);
  }
  struct stat old {};
  bool exists = false;
  // A link is refused here, since the rename would replace the link and not its target.
  // write_file_atomically resolves links before it comes this far.
  if (::fstatat(dir_fd, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    exists = true;
    if (S_ISLNK(old.st_mode)) {
      return failure(ELOOP);
    }
    if (S_ISDIR(old.st_mode)) {
      return failure(EISDIR);
    }
    if (!S_ISREG(old.st_mode)) {
      return std::unexpected(error_of(not_regular_file));
    }
    // Replacing by rename would overwrite a file its owner made read-only.
    if (::faccessat(dir_fd, target.c_str(), W_OK, 0) != 0) {
      return last_failure();
    }
    // With no mode asked for, the old file's is carried over, so saving a 0640 file leaves it
    // 0640.
    if (!mode) {
      mode = old.st_mode & 07777;
    }
  } else if (errno != ENOENT) {
    return last_failure();
  }

  // For "a.json" the temporary names look like ".a.json.tmp-" and 16 hex digits. They lie in the
  // target's folder because a rename works only within one file system, and they carry its name so
  // that the cleanup leaves other files' temporaries alone.
  const std::string prefix = "." + target + ".tmp-";
  remove_stale_temps(dir_fd, prefix);

  std::string temp;
  UniqueFd fd;
  // Only a name that is already taken leads to another try, with new random digits; other errors
  // leave the loop at once. After 16 taken names the result is EEXIST.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = prefix + random_hex();
    // Created with its final mode: a hidden value is never readable by others, not even
    // for a moment. Without one, 0666 lets the umask decide as a plain create would.
    fd.reset(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      mode.value_or(0666)));
    if (!fd && errno != EEXIST) {
      const int code = errno;
      // These codes mean the folder takes no new file, though the existing one may still be
      // writable. Without an existing file there is nothing to rewrite, so the plain error is
      // returned.
      if (exists && (code == EACCES || code == EPERM || code == EROFS || code == EDQUOT)) {
        if (!in_place.allowed) {
          return std::unexpected(error_of(not_in_place));
        }
        // The caller may supply a different text for this case; without one the same content is
        // written. Replaced::in_place tells it which way was taken.
        if (auto rewritten =
                rewrite_in_place(dir_fd, target, in_place.content.value_or(content), mode);
            !rewritten) {
          return std::unexpected(rewritten.error());
        }
        return Replaced::in_place;
      }
      return failure(code);
    }
  }
  if (!fd) {
    return failure(EEXIST);
  }
  const auto fail = [&](OsError error) -> std::unexpected<OsError> {
    fd.reset();
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return std::unexpected(std::move(error));
  };
  // The umask may have narrowed a kept mode.
  if (mode && !set_mode(fd.get(), *mode)) {
    return fail(last_os_error());
  }
  if (auto written = write_all(fd.get(), content); !written) {
    return fail(written.error());
  }
  // The content must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an empty or partial file.
  if (::fsync(fd.get()) != 0) {
    return fail(last_os_error());
  }
  if (::close(fd.release()) != 0) {
    return fail(last_os_error());
  }
  // The switch happens in this one step: other processes opening the name get the whole old file
  // or the whole new one. Until here the target is untouched, so each failure above only has to
  // remove the temporary file.
  if (::renameat(dir_fd, temp.c_str(), dir_fd, target.c_str()) != 0) {
    return fail(last_os_error());
  }
  // Make the rename itself durable; failing here loses nothing already written.
  ::fsync(dir_fd);
  return Replaced::whole;
}

std::expected<std::string, OsError> read_regular_file(int dir_fd, std::string_view relative,
                                                      std::size_t limit) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  auto fd = open_beneath(dir_fd, relative, O_RDONLY | O_NONBLOCK);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  return read_open_file(fd->get(), limit);
}

std::expected<std::string, OsError> read_regular_file(const std::filesystem::path& path,
                                                      std::size_t limit) {
  if (!is_nul_free(path.native())) {
    return std::unexpected(OsError{EINVAL, "path contains a NUL character"});
  }
  // Links are followed here, unlike in the version that reads beneath a folder. O_NONBLOCK again
  // keeps a FIFO from holding up the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    return last_failure();
  }
  return read_open_file(fd.get(), limit);
}

namespace {

// Checks the finished content, so a text file is read whole before it can be refused with EILSEQ.
// An error from the read passes through unchanged.
std::expected<std::string, OsError> as_text(std::expected<std::string, OsError> content) {
  if (content && !is_valid_utf8(*content)) {
    return std::unexpected(OsError{EILSEQ, "stream did not contain valid UTF-8"});
  }
  return content;
}

}  // namespace

std::expected<std::string, OsError> read_text_file(int dir_fd, std::string_view relative,
                                                   std::size_t limit) {
  return as_text(read_regular_file(dir_fd, relative, limit));
}

std::expected<std::string, OsError> read_text_file(const std::filesystem::path& path,
                                                   std::size_t limit) {
  return as_text(read_regular_file(path, limit));
}

std::expected<void, OsError> write_file_atomically(const std::filesystem::path& path,
                                                   std::string_view content,
                                                   std::optional<mode_t> mode) {
  if (!is_nul_free(path.native())) {
    return std::unexpected(OsError{EINVAL, "path contains a NUL character"});
  }
  // Resolving first keeps a link in place: the folder opened below is the one that holds the final
  // file, and the rename happens there.
  const auto target = final_target(path);
  if (!target) {
    return std::unexpected(target.error());
  }
  const std::filesystem::path dir = target->parent_path();
  auto dir_fd = open_dir(dir.empty() ? std::filesystem::path(".") : dir);
  if (!dir_fd) {
    return std::unexpected(dir_fd.error());
  }
  auto replaced = replace_file(dir_fd->get(), target->filename().string(), content, mode);
  // Only this error is reworded, to name the resolved path, which may differ from the one the
  // caller gave. The code stays the same, so callers can still test for it.
  if (!replaced && replaced.error().code == not_regular_file) {
    return std::unexpected(OsError{
        not_regular_file, target->string() + " is not a regular file; it is left as it is"});
  }
  if (!replaced) {
    return std::unexpected(replaced.error());
  }
  return {};
}

std::expected<FileIdentity, OsError> file_identity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return last_failure();
  }
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<FileStamp, OsError> file_stamp(const std::filesystem::path& path) {
  if (path.empty() || !is_nul_free(path.native())) {
    return failure(ENOENT);
  }
  struct stat st {};
  // stat follows links, so the stamp describes the file that is finally named and changes when a
  // link is turned to another file.
  if (::stat(path.c_str(), &st) != 0) {
    return last_failure();
  }
  // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005. The 64-bit
  // type is applied before multiplying, so the product is not computed in a narrower one.
  constexpr std::int64_t kNanos = 1'000'000'000;
  return FileStamp{
      FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
      static_cast<std::uint64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNanos + st.st_mtim.tv_nsec,
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNanos + st.st_ctim.tv_nsec};
}

// Lists the folder itself first and then each parent up to the root. For /a/b the chain is b, a,
// /; the next step up finds / again, which equals the last entry and ends the loop.
std::expected<std::vector<FileIdentity>, OsError> folder_chain(int dir_fd) {
  auto own = file_identity(dir_fd);
  if (!own) {
    return std::unexpected(own.error());
  }
  std::vector<FileIdentity> chain{*own};
  // "../../.." from the descriptor needs only search permission on the way, as the path to
  // the folder did; `/` is its own parent. PATH_MAX bounds the depth.
  std::string up = "..";
  // Each level adds 3 characters to the path, so the loop ends with ENAMETOOLONG even if no root
  // is met.
  while (up.size() < PATH_MAX) {
    struct stat st {};
    if (::fstatat(dir_fd, up.c_str(), &st, 0) != 0) {
      return last_failure();
    }
    const FileIdentity parent{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
    if (parent == chain.back()) {
      return chain;
    }
    chain.push_back(parent);
    up += "/..";
  }
  return failure(ENAMETOOLONG);
}

std::expected<void, OsError> create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Folders that exist already are no error, so this may be called again for the same path.
  if (ec) {
    return std::unexpected(os_error(ec.value()));
  }
  return {};
}

}  // namespace pondrel::platform
