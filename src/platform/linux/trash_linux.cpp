/*
 * Moves a file to the trash through GIO and puts it back on request. GIO does not tell where the
 * file ended up, so its device and inode are noted before the move and then looked for in the
 * candidate trash folders. The result pairs the moved file with its .trashinfo record; restoring
 * renames the file back first and removes the record after that.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/linux/gio_handles.h"
#include "platform/trash_os.h"

namespace pondrel::platform {

namespace {

namespace fs = std::filesystem;

// The trash folders GIO may have used for a file: the home trash, then those at the top of its
// file system.
std::vector<fs::path> trash_dirs(const fs::path& file, dev_t device) {
  std::vector<fs::path> dirs{fs::path(g_get_user_data_dir()) / "Trash"};
  fs::path top = file.parent_path();
  struct stat info {};
  // Climbs while the parent is on the same device, which ends at the mount point, or at the root,
  // whose parent is itself. For /mnt/usb/docs/a.txt on a drive mounted at /mnt/usb, top goes from
  // /mnt/usb/docs to /mnt/usb and stops, because /mnt has another device.
  while (top.has_parent_path() && top.parent_path() != top &&
         ::stat(top.parent_path().c_str(), &info) == 0 && info.st_dev == device) {
    top = top.parent_path();
  }
  const std::string uid = std::to_string(::getuid());
  dirs.push_back(top / ".Trash" / uid);
  dirs.push_back(top / (".Trash-" + uid));
  return dirs;
}

// The entry of `files` that is the file moved there (a rename keeps its inode).
std::optional<std::string> entry_of(const fs::path& files, const struct stat& moved) {
  auto folder = open_dir(files);
  if (!folder) {
    return std::nullopt;
  }
  auto names = list_dir(folder->get());
  if (!names) {
    return std::nullopt;
  }
  for (const std::string& name : *names) {
    struct stat info {};
    // Links are not followed, to match the lstat in trash_file: a trashed link is found as itself.
    // The device is compared too, since inode numbers are unique only within one file system.
    if (::fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == moved.st_dev && info.st_ino == moved.st_ino) {
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<TrashedFile, OsError> trash_file(const fs::path& file) {
  struct stat before {};
  // Must come before the move, as the path no longer leads to the file afterwards.
  if (::lstat(file.c_str(), &before) != 0) {
    return std::unexpected(last_os_error());
  }
  const gio::Object<GFile> gfile(g_file_new_for_path(file.c_str()));
  GError* raw = nullptr;
  const bool trashed = g_file_trash(gfile.get(), nullptr, &raw) != FALSE;
  // Takes ownership before the first return, so that the error is freed on each way out.
  const gio::Error error(raw);
  if (!trashed) {
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) != FALSE) {
      return std::unexpected(OsError{trash_unavailable, error.get()->message});
    }
    return std::unexpected(
        OsError{EIO, error ? std::string(error.get()->message) : "The file was not trashed"});
  }
  for (const fs::path& dir : trash_dirs(file, before.st_dev)) {
    // The name in the trash can differ from the original when that was already taken. The record
    // carries the same new name: files/a.2.txt belongs to info/a.2.txt.trashinfo.
    if (auto name = entry_of(dir / "files", before)) {
      return TrashedFile{dir / "files" / *name, dir / "info" / (*name + ".trashinfo")};
    }
  }
  return std::unexpected(OsError{ENOENT, "The trashed file was not found in the trash"});
}

std::expected<void, OsError> restore_trashed(const TrashedFile& trashed, int dir_fd,
                                             std::string_view name) {
  auto folder = open_dir(trashed.item.parent_path());
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const std::string item = trashed.item.filename().string();
  if (entry_kind(folder->get(), item) != EntryKind::file) {
    return std::unexpected(OsError{ENOENT, "The file is no longer in the trash"});
  }
  // A failed move returns before the record is touched, so the item can still be restored later.
  if (auto moved = rename_no_replace(folder->get(), item, dir_fd, name); !moved) {
    return moved;
  }
  // Without its file the record only lists a ghost in the trash.
  (void)remove_file(trashed.info);
  return {};
}

}  // namespace pondrel::platform
