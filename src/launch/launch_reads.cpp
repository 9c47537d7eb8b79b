/*
 * Collects what a launch reads besides its own launch files: the profile folders its profiles
 * select, with their files, and init scripts inside the workspace. launch_reads opens the
 * workspace once and works from that descriptor, adding the profile folders first and the scripts
 * after them, with one budget for both. A link, special file or oversized content in the way ends
 * the call with a message instead of being skipped, because a skipped item would go unpinned.
 * read_again fetches a single item later, and builds a listing through the same code so that its
 * text can be compared with the earlier one.
 */
#include "launch/launch_reads.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "launch/launch_paths.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pondrel {

namespace {

using platform::EntryType;
using platform::OsError;
using platform::UniqueFd;

// The dot is part of the prefix, so a folder named plain "config" or "configs" does not match.
constexpr std::string_view kProfilePrefix = "config.";

// One letter per type, to start a listing line. A missing entry has no letter, which tells
// list_folder to leave it out.
std::optional<char> type_letter(EntryType type) {
  switch (type) {
    case EntryType::regular:
      return 'f';
    case EntryType::directory:
      return 'd';
    case EntryType::link:
      return 'l';
    case EntryType::fifo:
      return 'p';
    case EntryType::socket:
      return 's';
    case EntryType::char_device:
      return 'c';
    case EntryType::block_device:
      return 'b';
    case EntryType::missing:
      break;
  }
  return std::nullopt;
}

// The type is part of the line, so replacing the file "a" by a link "a" turns "f a" into "l a" and
// changes the listing's fingerprint.
std::string listing_line(const ListedEntry& entry) {
  return std::string(1, entry.type) + " " + entry.path;
}

// Used for the paths shown in messages; the opening itself goes through descriptors and relative
// paths.
std::string workspace_path(const std::string& workspace, std::string_view relative) {
  return (std::filesystem::path(workspace) / relative).string();
}

// Why a file the launcher would read cannot be pinned.
std::string file_refusal(const std::string& shown, const OsError& error) {
  // ELOOP is what an open that refuses links reports, so it is told as a link in the way rather
  // than with the system's wording.
  if (error.code == ELOOP) {
    return shown +
           " is reached through a symbolic link inside the workspace: what it names could "
           "change after the review. Replace the link by the file itself.";
  }
  if (error.code == platform::not_regular_file || error.code == EISDIR) {
    return shown + " is not a regular file; the launcher would read it unreviewed. Remove it.";
  }
  if (error.code == platform::file_too_large) {
    return shown + " is larger than " + std::to_string(kMaxPinnedFileBytes / 1024) +
           " KiB, more than a review shows; make it smaller or move it out of the workspace.";
  }
  return shown + ": " + error.text;
}

// Bytes read for the review so far, held to kMaxPinnedBytes.
struct Budget {
  // One Budget runs through a whole launch_reads call, so the limits hold for all folders and
  // scripts together, not for each folder.
  std::size_t bytes = 0;
  std::size_t entries = 0;
};

// A file's bytes, counted against the budget; nullopt when there is none and `may_be_absent`.
std::expected<std::optional<std::string>, std::string> read_pinned_file(
    int dir_fd, std::string_view relative, const std::string& shown, Budget& budget,
    bool may_be_absent = false) {
  auto bytes = platform::read_regular_file(dir_fd, relative, kMaxPinnedFileBytes);
  if (!bytes) {
    // ENOENT alone counts as absent, and just for a caller that allows it. A profile file that was
    // listed but is gone by now is an error, since the listing already names it.
    if (may_be_absent && bytes.error().code == ENOENT) {
      return std::nullopt;
    }
    return std::unexpected(file_refusal(shown, bytes.error()));
  }
  budget.bytes += bytes->size();
  // The total is checked after the read, so it can be passed by at most one file, itself held to
  // kMaxPinnedFileBytes.
  if (budget.bytes > kMaxPinnedBytes) {
    return std::unexpected("The profile folders and init script of this launch hold more than " +
                           std::to_string(kMaxPinnedBytes / (std::size_t{1024} * 1024)) +
                           " MiB, more than a review shows; the last one read was " + shown);
  }
  return std::optional<std::string>(std::move(*bytes));
}

// A profile folder the launch names: its listing, then each of its files.
std::expected<void, std::string> add_profile_folder(const std::string& workspace, int dot_fd,
                                                    const std::string& name, Budget& budget,
                                                    std::vector<LaunchRead>& out) {
  const std::string relative = ".pondrel/" + name;
  const std::string shown = workspace_path(workspace, relative);
  auto dir = platform::open_beneath(dot_fd, name, O_RDONLY | O_DIRECTORY);
  if (!dir) {
    return std::unexpected(file_refusal(shown, dir.error()));
  }
  auto entries = list_folder(dir->get(), shown);
  if (!entries) {
    return std::unexpected(entries.error());
  }
  // list_folder stops at the same limit within one folder; this adds up the entries of several.
  budget.entries += entries->size();
  if (budget.entries > kMaxPinnedEntries) {
    return std::unexpected("The profile folders of this launch hold more than " +
                           std::to_string(kMaxPinnedEntries) +
                           " entries, more than a review shows; the last one listed was " + shown);
  }
  // The listing pins which names exist and the file reads below pin their bytes. Both are needed:
  // a file added later changes no other file's content, but it does change the listing.
  out.push_back({"profile folder", relative, true, folder_listing_text(*entries)});
  for (const ListedEntry& entry : *entries) {
    const std::string entry_shown = shown + "/" + entry.path;
    // Nothing to descend into: list_folder has already walked the subfolders, so their files are
    // entries of their own, such as "sub/a".
    if (entry.type == 'd') {
      continue;
    }
    if (entry.type != 'f') {
      return std::unexpected(entry_shown +
                             " is a link or special file: the launcher could read through it "
                             "what no review saw. Replace it by a regular file, or remove it.");
    }
    auto content = read_pinned_file(dir->get(), entry.path, entry_shown, budget);
    if (!content) {
      return std::unexpected(content.error());
    }
    out.push_back({"profile file", relative + "/" + entry.path, false, std::move(*content)});
  }
  return {};
}

// Whether a `config.<a>[.<b>...]` folder name declares one of the profiles.
bool names_a_profile(std::string_view name, const std::set<std::string, std::less<>>& profiles) {
  if (!name.starts_with(kProfilePrefix)) {
    return false;
  }
  // With the profile "ci", the name "config.dev.ci" leaves "dev.ci". The first pass finds the dot
  // at 3, looks up "dev" and drops 4 characters; the second finds no dot, so the length 2 stands
  // in for it, and "ci" matches.
  std::string_view rest = name.substr(kProfilePrefix.size());
  while (!rest.empty()) {
    const std::size_t dot = std::min(rest.find('.'), rest.size());
    if (profiles.contains(rest.substr(0, dot))) {
      return true;
    }
    // The last part has no dot after it, and remove_prefix must not be asked for more than is
    // left; the smaller value empties the view and ends the loop.
    rest.remove_prefix(std::min(dot + 1, rest.size()));
  }
  return false;
}

std::expected<void, std::string> add_profile_folders(const std::vector<LaunchConfig>& configs,
                                                     const std::string& workspace, int workspace_fd,
                                                     Budget& budget, std::vector<LaunchRead>& out) {
  // The profiles of all configs are merged, so a folder matching several of them is still added
  // once. The transparent comparison lets names_a_profile look up a string_view without building a
  // string.
  std::set<std::string, std::less<>> profiles;
  for (const LaunchConfig& config : configs) {
    profiles.insert(config.profiles.begin(), config.profiles.end());
  }
  if (profiles.empty()) {
    return {};
  }
  auto dot = platform::open_beneath(workspace_fd, ".pondrel", O_RDONLY | O_DIRECTORY);
  if (!dot) {
    // Without this folder there can be no profile folders, so nothing is pinned and it is no
    // error.
    if (is_absent(dot.error())) {
      return {};
    }
    return std::unexpected(file_refusal(workspace_path(workspace, ".pondrel"), dot.error()));
  }
  auto names = platform::list_dir(dot->get());
  if (!names) {
    return std::unexpected(workspace_path(workspace, ".pondrel") + ": " + names.error().text);
  }
  // Directory order is up to the file system; sorting gives the reads a steady order, and makes
  // the first refusal met the same from run to run.
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    if (!names_a_profile(name, profiles)) {
      continue;
    }
    switch (platform::entry_type(dot->get(), name)) {
      case EntryType::directory:
        if (auto added = add_profile_folder(workspace, dot->get(), name, budget, out); !added) {
          return added;
        }
        break;
      case EntryType::link:
        return std::unexpected(workspace_path(workspace, ".pondrel/" + name) +
                               " is a symbolic link: the launcher would take as a profile "
                               "whatever it points to. Make it a real folder, or remove it.");
      default:
        break;  // not a folder: no profile
    }
  }
  return {};
}

// An init script the launcher finds inside the workspace (relative paths are the workspace's).
std::expected<void, std::string> add_init_script(const std::string& workspace, int workspace_fd,
                                                 const std::string& script, Budget& budget,
                                                 std::vector<LaunchRead>& out) {
  std::filesystem::path root = std::filesystem::path(workspace).lexically_normal();
  // A workspace given as "/w/" keeps an empty last part when normalized; taking the parent gives
  // "/w".
  if (!root.has_filename()) {
    root = root.parent_path();
  }
  std::filesystem::path path(script);
  if (path.is_relative()) {
    path = root / path;
  }
  path = path.lexically_normal();
  // Under "/w", the script "tools/../init" becomes "/w/init" and gives "init", while "../x"
  // becomes "/x" and gives "../x", whose first part marks it as outside.
  const std::filesystem::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == ".." || relative == ".") {
    // The comparison above looks at the text of the paths alone, which cannot show where a link
    // leads, so a path that seems to be outside gets this second test.
    if (platform::lies_within(path, root)) {
      return std::unexpected("The init script " + script +
                             " leads into the workspace through a symbolic link: what it names "
                             "could change after the review. Give its path inside the workspace.");
    }
    return {};  // outside the workspace: the agent cannot write it
  }
  // No script yet: pinned as absent, so one made after the review is refused.
  auto content = read_pinned_file(workspace_fd, relative.string(), path.string(), budget, true);
  if (!content) {
    return std::unexpected(content.error());
  }
  out.push_back({"init script", relative.string(), false, std::move(*content)});
  return {};
}

}  // namespace

// Walks the tree with a list of pending folders instead of recursion, starting from "", which
// stands for dir_fd itself. Links are listed but not entered, since just entries of type 'd' are
// put on the list.
std::expected<std::vector<ListedEntry>, std::string> list_folder(int dir_fd,
                                                                 std::string_view shown) {
  std::vector<ListedEntry> entries;
  // Folders still to list, by their path below `dir_fd`: one descriptor open at a time.
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    UniqueFd opened;
    if (!folder.empty()) {
      auto fd = platform::open_beneath(dir_fd, folder, O_RDONLY | O_DIRECTORY);
      if (!fd) {
        return std::unexpected(std::string(shown) + "/" + folder + ": " + fd.error().text);
      }
      opened = std::move(*fd);
    }
    // dir_fd belongs to the caller and is used as it is; `opened` owns a subfolder's descriptor
    // and closes it at the end of the pass.
    const int folder_fd = folder.empty() ? dir_fd : opened.get();
    auto names = platform::list_dir(folder_fd);
    if (!names) {
      return std::unexpected(std::string(shown) + "/" + folder + ": " + names.error().text);
    }
    for (const std::string& name : *names) {
      std::string path = folder;
      if (!path.empty()) {
        path += '/';
      }
      path += name;
      // The listing has one entry per line, so a single file named "x\nf y" would give the same
      // text as two files "x" and "y".
      if (name.find('\n') != std::string::npos) {
        return std::unexpected(std::string(shown) +
                               " holds a name with a line break, which cannot be reviewed; "
                               "rename or remove it");
      }
      // Checked before adding, so exactly kMaxPinnedEntries entries are accepted and one more name
      // is refused. It also bounds the walk through a huge tree.
      if (entries.size() == kMaxPinnedEntries) {
        return std::unexpected(std::string(shown) + " holds more than " +
                               std::to_string(kMaxPinnedEntries) +
                               " entries, more than a review shows");
      }
      // An entry gone meanwhile is left out, as find leaves it out.
      const auto type = type_letter(platform::entry_type(folder_fd, name));
      if (!type) {
        continue;
      }
      // The folder is both queued and listed itself, so an empty subfolder shows up too and its
      // removal changes the text.
      if (*type == 'd') {
        pending.push_back(path);
      }
      entries.push_back({*type, path});
    }
  }
  // Equal folders must give equal text whatever order list_dir returns. Whole lines are compared,
  // type first, so "d z" comes before "f a".
  std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    return listing_line(a) < listing_line(b);
  });
  return entries;
}

// An empty folder gives an empty text, which is still content and so differs from the nullopt that
// stands for nothing there.
std::string folder_listing_text(const std::vector<ListedEntry>& entries) {
  std::string text;
  for (const ListedEntry& entry : entries) {
    text += listing_line(entry);
    text += '\n';
  }
  return text;
}

std::expected<std::string, std::string> folder_listing_text(int dir_fd, std::string_view shown) {
  auto entries = list_folder(dir_fd, shown);
  if (!entries) {
    return std::unexpected(entries.error());
  }
  return folder_listing_text(*entries);
}

std::expected<std::vector<LaunchRead>, std::string> launch_reads(
    const std::string& workspace, const std::vector<LaunchConfig>& configs) {
  auto root = open_existing_workspace(workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  std::vector<LaunchRead> reads;
  const std::optional<UniqueFd>& folder = *root;
  // No workspace folder means there is nothing in it to read, so the result is an empty list, not
  // an error.
  if (!folder) {
    return reads;
  }
  const int workspace_fd = folder->get();
  Budget budget;
  if (auto added = add_profile_folders(configs, workspace, workspace_fd, budget, reads); !added) {
    return std::unexpected(added.error());
  }
  std::set<std::string, std::less<>> scripts;
  for (const LaunchConfig& config : configs) {
    // An empty init_script means that the config names none. The insert tells whether the script
    // is new, so one named by both launch files is read and counted once.
    if (!config.init_script.empty() && scripts.insert(config.init_script).second) {
      if (auto added = add_init_script(workspace, workspace_fd, config.init_script, budget, reads);
          !added) {
        return std::unexpected(added.error());
      }
    }
  }
  return reads;
}

// Follows the same per-file limit and link rules as the first read, but keeps no total budget, as
// it fetches one item. The caller must still compare the fingerprint, because the content may have
// changed in between.
std::expected<std::optional<std::string>, std::string> read_again(const std::string& workspace,
                                                                  std::string_view relative,
                                                                  bool listing) {
  auto root = open_existing_workspace(workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  const std::optional<UniqueFd>& folder = *root;
  if (!folder) {
    return std::optional<std::string>();
  }
  const std::string shown = workspace_path(workspace, relative);
  if (listing) {
    // A folder that is gone is a refusal here, unlike a missing file below, which comes back as
    // nullopt.
    auto dir = platform::open_beneath(folder->get(), relative, O_RDONLY | O_DIRECTORY);
    if (!dir) {
      return std::unexpected(file_refusal(shown, dir.error()));
    }
    auto text = folder_listing_text(dir->get(), shown);
    if (!text) {
      return std::unexpected(text.error());
    }
    return std::optional<std::string>(std::move(*text));
  }
  auto bytes = platform::read_regular_file(folder->get(), relative, kMaxPinnedFileBytes);
  if (!bytes) {
    if (bytes.error().code == ENOENT) {
      return std::optional<std::string>();
    }
    return std::unexpected(file_refusal(shown, bytes.error()));
  }
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace pondrel
