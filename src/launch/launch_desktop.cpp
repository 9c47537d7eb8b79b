/*
 * Finds a launch's file for the desktop's programs, and moves it to the trash and back. Locating,
 * opening, showing and trashing all begin with the same lookup, which works from an opened folder
 * and refuses links before it gives out a path. Trashing also records an entry under a random undo
 * string, in a list that the whole process shares behind a mutex. Restoring needs that string, so
 * it works only in the same process and while the entry is still kept.
 */
#include "launch/launch_desktop.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "launch/approval_store.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_git.h"
#include "launch/launch_names.h"
#include "launch/launch_paths.h"
#include "platform/desktop_os.h"
#include "platform/fs.h"
#include "platform/trash_os.h"

namespace pondrel {

namespace {

using platform::EntryKind;

// A launch's file as found beneath the workspace, and its folder as opened there.
struct FoundFile {
  std::filesystem::path path;
  // Owns the descriptor, so the folder stays open as long as this value lives; show_launch_file
  // hands it on beside the path.
  platform::UniqueFd folder;
};

// The launch's file as found beneath the workspace: a link there, or on the way to it by path,
// is refused.
std::expected<FoundFile, std::string> find_launch_file(const LaunchRef& ref) {
  const auto& [workspace, name, shared] = ref;
  if (auto valid = check_launch_name_component(name); !valid) {
    return std::unexpected(valid.error());
  }
  auto opened = existing_launch_dir(workspace, shared);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const std::string file = launch_file_name(name);
  const std::string relative = launch_relative(name, shared);
  const std::filesystem::path path = launch_file_path(workspace, name, shared);
  const std::string missing = path.string() + " does not exist";
  const std::optional<platform::UniqueFd>& dir = *opened;
  // Success without a descriptor means that the folder itself is not there, which is reported in
  // the same words as a missing file.
  if (!dir) {
    return std::unexpected(missing);
  }
  // Asked of the opened folder, not by path, so a folder renamed or swapped on the way cannot
  // redirect this check.
  switch (platform::entry_kind(dir->get(), file)) {
    case EntryKind::missing:
      return std::unexpected(missing);
    case EntryKind::link:
      return std::unexpected(link_refusal(workspace, relative));
    case EntryKind::file:
      break;
    default:
      return std::unexpected(path.string() +
                             " is not a regular file; launch files must be regular files inside "
                             "the workspace");
  }
  // The desktop's programs take a path: it must still lead to the file checked above.
  if (!platform::same_entry(dir->get(), file, path)) {
    return std::unexpected(path.string() + " changed while it was looked up; try again");
  }
  // This moves the descriptor out from under `dir`, so `dir` must not be used past this point.
  return FoundFile{path, std::move(*opened.value())};
}

// Keeps only the path; the folder's descriptor closes on return.
std::expected<std::filesystem::path, std::string> existing_launch_file(const LaunchRef& ref) {
  auto found = find_launch_file(ref);
  if (!found) {
    return std::unexpected(found.error());
  }
  return std::move(found->path);
}

// A trashed launch, until this process ends: where it went and what had been approved.
struct TrashedEntry {
  std::string undo;
  LaunchRef ref;
  platform::TrashedFile trashed;
  // Empty when no approved text was found at trashing; restore_launch then records no approval.
  std::optional<std::string> approved;
};

// Undo is offered for seconds; a few entries cover every notice still on view.
constexpr std::size_t kKeptTrashed = 16;

class TrashedLaunches {
 public:
  void add(TrashedEntry entry) {
    const std::scoped_lock lock(mutex_);
    // Entries stand in the order they were added, so the front one is the oldest: a seventeenth
    // trashed launch pushes out the first. Its file stays in the trash and only the undo is lost.
    if (entries_.size() == kKeptTrashed) {
      entries_.erase(entries_.begin());
    }
    entries_.push_back(std::move(entry));
  }
  // Returns a copy, because a reference into the vector could dangle once the lock is released and
  // another thread adds or removes. The entry stays listed until remove is called.
  std::optional<TrashedEntry> find(const std::string& undo) const {
    const std::scoped_lock lock(mutex_);
    for (const TrashedEntry& entry : entries_) {
      if (entry.undo == undo) {
        return entry;
      }
    }
    return std::nullopt;
  }
  void remove(const std::string& undo) {
    const std::scoped_lock lock(mutex_);
    std::erase_if(entries_, [&](const TrashedEntry& entry) { return entry.undo == undo; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TrashedEntry> entries_;
};

TrashedLaunches& trashed_launches() {
  static TrashedLaunches launches;
  return launches;
}

// A local launch put back brings its hidden values with it.
std::expected<void, std::string> hidden_values_may_return(const TrashedEntry& entry) {
  // Reads the file where it lies in the trash, as that is the content about to return. If it
  // cannot be read, the restore is refused.
  auto text = platform::read_text_file(entry.trashed.item, kMaxLaunchFileBytes);
  if (!text) {
    return std::unexpected(entry.trashed.item.string() + ": " + text.error().text);
  }
  if (!holds_hidden_value(parse_launch_file(*text).env)) {
    return {};
  }
  return check_hidden_values_stay_out_of_git(entry.ref);
}

}  // namespace

std::expected<std::string, std::string> launch_file_location(const LaunchRef& ref) {
  auto path = existing_launch_file(ref);
  if (!path) {
    return std::unexpected(path.error());
  }
  return path->string();
}

std::expected<void, std::string> open_launch_file(const LaunchRef& ref) {
  auto path = existing_launch_file(ref);
  if (!path) {
    return std::unexpected(path.error());
  }
  return platform::open_in_text_editor(*path);
}

std::expected<void, std::string> show_launch_file(const LaunchRef& ref) {
  auto found = find_launch_file(ref);
  if (!found) {
    return std::unexpected(found.error());
  }
  return platform::show_in_file_manager(found->path, found->folder.get());
}

std::expected<TrashedLaunch, std::string> trash_launch(const LaunchRef& ref) {
  auto path = existing_launch_file(ref);
  if (!path) {
    return std::unexpected(path.error());
  }
  // Must be read before forget_approval below, or there would be nothing left for an undo to bring
  // back.
  std::optional<std::string> approved = approved_text(ref);
  auto trashed = platform::trash_file(*path);
  if (!trashed) {
    // This one failure starts with kNoTrash, so that the page can tell it from other errors and
    // offer to delete for good.
    if (trashed.error().code == platform::trash_unavailable) {
      return std::unexpected(std::string(kNoTrash) + ": " + trashed.error().text);
    }
    return std::unexpected(trashed.error().text);
  }
  // Reached only once the file is in the trash; a failed move leaves the approval untouched.
  forget_approval(ref);
  TrashedLaunch answer{platform::random_hex()};
  trashed_launches().add(TrashedEntry{answer.undo, ref, *trashed, std::move(approved)});
  return answer;
}

std::expected<void, std::string> restore_launch(const std::string& undo) {
  const std::optional<TrashedEntry> entry = trashed_launches().find(undo);
  if (!entry) {
    return std::unexpected("Nothing to undo: the deleted launch is no longer kept");
  }
  const LaunchRef& ref = entry->ref;
  auto prepared = prepare_launch_dir(ref.workspace, ref.shared);
  if (!prepared) {
    return std::unexpected(prepared.error());
  }
  const std::string file = launch_file_name(ref.name);
  const std::string path = launch_file_path(ref.workspace, ref.name, ref.shared).string();
  const std::string taken =
      "A launch file " + path + " has appeared meanwhile; the deleted one stays in the trash";
  // An early answer before the hidden values are checked. A file that appears after this point is
  // caught by the EEXIST case below, with the same message.
  if (platform::entry_kind(prepared->dir.get(), file) != EntryKind::missing) {
    return std::unexpected(taken);
  }
  if (!ref.shared) {
    if (auto kept = hidden_values_may_return(*entry); !kept) {
      return kept;
    }
  }
  if (auto restored = platform::restore_trashed(entry->trashed, prepared->dir.get(), file);
      !restored) {
    if (restored.error().code == EEXIST) {
      return std::unexpected(taken);
    }
    return std::unexpected(restored.error().text);
  }
  // Dropped only after success, so a refused restore can be tried again with the same undo string.
  trashed_launches().remove(undo);
  // The result is ignored on purpose: the file is already back, so a failure here does not turn
  // the restore into an error.
  if (entry->approved) {
    (void)remember_approved(entry->ref, *entry->approved);
  }
  return {};
}

}  // namespace pondrel
