#include "launch/launch_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "launch/approval_store.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_file_writer.h"
#include "launch/launch_git.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"
#include "workspaces/workspace_folder.h"

namespace pondrel {

namespace {

// A launch file holding a hidden env value is readable by its owner only.
constexpr mode_t kHiddenFileMode = 0600;

using platform::EntryKind;
using platform::UniqueFd;

// A launch rewritten in place (its folder takes no new file) is framed so that a write cut
// short never reads as a launch: this first line, the file, then a line holding the SHA-256 of
// everything before it. The launcher skips both as comments; the next whole save drops them.
constexpr std::string_view kInPlaceFirstLine =
    "# Saved in place: whole only while its last line checks it.\n";
constexpr std::string_view kInPlaceCheck = "# Check: sha256 ";

std::string in_place_form(std::string_view text) {
  std::string framed = std::string(kInPlaceFirstLine) + std::string(text);
  const std::string check = platform::sha256_hex(framed);
  framed += kInPlaceCheck;
  framed += check;
  framed += '\n';
  return framed;
}

// Whether a file saved in place lacks its check line, or the line does not match.
bool cut_in_place(std::string_view text) {
  if (!text.starts_with(kInPlaceFirstLine)) {
    return false;
  }
  if (!text.ends_with('\n')) {
    return true;
  }
  const std::size_t line_end = text.size() - 1;
  const std::size_t newline = text.rfind('\n', line_end - 1);
  const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::string_view line = text.substr(start, line_end - start);
  return !line.starts_with(kInPlaceCheck) ||
         line.substr(kInPlaceCheck.size()) != platform::sha256_hex(text.substr(0, start));
}

// Appends the launches of one folder; a folder that cannot be read adds nothing. The folder is
// the workspace's, read again at each change: only its first kMaxLaunchFolderEntries count.
void collect_launches(int workspace_fd, bool shared, std::vector<LaunchListEntry>& out) {
  auto dir = platform::open_beneath(workspace_fd, launch_rel(shared), O_RDONLY | O_DIRECTORY);
  if (!dir) {
    return;
  }
  const auto names = platform::list_dir(dir->get(), kMaxLaunchFolderEntries);
  if (!names) {
    return;
  }
  for (const std::string& file : *names) {
    const std::string_view file_name(file);
    // ".conf" alone has no extension: its only dot is its first character.
    if (file_name.size() <= kLaunchExtension.size() || !file_name.ends_with(kLaunchExtension)) {
      continue;
    }
    const std::string_view name = file_name.substr(0, file_name.size() - kLaunchExtension.size());
    if (!platform::is_valid_utf8(name)) {
      continue;
    }
    out.push_back(LaunchListEntry{std::string(name), shared});
  }
}

}  // namespace

std::expected<std::vector<LaunchListEntry>, std::string> list_launches(
    const std::string& workspace) {
  auto root = open_existing_workspace(workspace);
  if (!root) {
    return std::unexpected(root.error());
  }
  if (const std::optional<UniqueFd>& folder = *root) {
    return list_launches_beneath(folder->get());
  }
  return std::vector<LaunchListEntry>();
}

std::vector<LaunchListEntry> list_launches_beneath(int workspace_fd) {
  std::vector<LaunchListEntry> entries;
  collect_launches(workspace_fd, false, entries);
  collect_launches(workspace_fd, true, entries);
  // Stable, by UTF-8 bytes: a local launch stays before a shared one of the same name.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const LaunchListEntry& a, const LaunchListEntry& b) { return a.name < b.name; });
  return entries;
}

std::expected<LoadedLaunch, LaunchProblem> read_launch_checked(const LaunchRef& ref) {
  auto text = read_launch_file(ref);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  const std::optional<std::string>& file = *text;
  if (!file) {
    return LoadedLaunch{LaunchConfig{}, ""};
  }
  if (cut_in_place(*file)) {
    return std::unexpected(
        cut_launch_file(launch_file_path(ref.workspace, ref.name, ref.shared).string()));
  }
  auto config = parse_whole_launch(ref, *file);
  if (!config) {
    return std::unexpected(std::move(config.error()));
  }
  return LoadedLaunch{std::move(*config), launch_fingerprint(*file)};
}

std::expected<LoadedLaunch, std::string> read_launch(const LaunchRef& ref) {
  auto loaded = read_launch_checked(ref);
  if (!loaded) {
    return std::unexpected(std::move(loaded.error().text));
  }
  return std::move(*loaded);
}

std::expected<LaunchConfig, std::string> load_launch(const LaunchRef& ref) {
  auto loaded = read_launch(ref);
  if (!loaded) {
    return std::unexpected(loaded.error());
  }
  return std::move(loaded->config);
}

std::expected<std::optional<std::string>, LaunchProblem> save_launch_checked(
    const LaunchRef& ref, const LaunchConfig& config,
    const std::optional<std::string>& expected_fingerprint) {
  const auto& [workspace, name, shared] = ref;
  // The one check of the name: what passes is one path component, used as such below.
  if (auto valid = validate_launch_name(name); !valid) {
    return std::unexpected(plain_problem(std::move(valid.error())));
  }
  if (auto fault = launch_value_fault(config)) {
    return std::unexpected(plain_problem(std::move(*fault)));
  }
  const std::string text = render_launch_file(config);
  // What no read would take is not written.
  if (text.size() > kMaxLaunchFileBytes) {
    return std::unexpected(
        plain_problem("The launch would be " + std::to_string(text.size()) +
                      " bytes, larger than the 1 MiB a launch file may hold; not saved"));
  }
  const auto in_workspace_folder = [&](std::string error) {
    return launch_problem(std::move(error), workspace, Help::choose_folder);
  };
  // The workspace is opened once: what is read and what is written are beneath the same folder.
  auto opened = open_existing_workspace(workspace);
  if (!opened) {
    return std::unexpected(in_workspace_folder(std::move(opened.error())));
  }
  std::optional<UniqueFd>& existing = *opened;
  // What is there now: it must be what the caller last saw, and decides the approval.
  auto current = existing ? read_launch_file(ref, existing->get())
                          : std::expected<std::optional<std::string>, LaunchProblem>();
  if (expected_fingerprint) {
    if (!current) {
      return std::unexpected(current.error());
    }
    const std::optional<std::string>& file = *current;
    if ((file ? launch_fingerprint(*file) : std::string()) != *expected_fingerprint) {
      return std::unexpected(plain_problem(std::string(kChangedOnDisk)));
    }
  }
  auto root = existing ? std::expected<UniqueFd, std::string>(std::move(*existing))
                       : make_workspace(workspace);
  if (!root) {
    return std::unexpected(in_workspace_folder(std::move(root.error())));
  }
  auto prepared = prepare_launch_dir_for(ref, std::move(*root));
  if (!prepared) {
    return std::unexpected(std::move(prepared.error()));
  }
  // Without a hidden value the file keeps the mode it has (never widened), or gets the
  // default one when new.
  std::optional<mode_t> mode;
  const bool hidden = holds_hidden_value(config.env);
  if (hidden) {
    mode = kHiddenFileMode;
    if (!shared) {
      if (auto kept = check_hidden_values_stay_out_of_git(ref); !kept) {
        return std::unexpected(plain_problem(std::move(kept.error())));
      }
    }
  }
  // Rewritten in place, a file holding a secret could still be read through a descriptor
  // opened while it was readable by others: such a save is refused instead.
  const std::string framed = in_place_form(text);
  const platform::InPlace in_place{!hidden && framed.size() <= kMaxLaunchFileBytes, framed};
  const std::string file = launch_file_name(name);
  const auto written = platform::replace_file(prepared->dir.get(), file, text, mode, in_place);
  if (!written) {
    const std::string folder = launch_dir(workspace, shared).string();
    const std::string path = launch_file_path(workspace, name, shared).string();
    const bool on_disk = current && current->has_value();
    if (written.error().code == platform::not_in_place) {
      return std::unexpected(launch_problem(
          "The folder " + folder + " is read-only: " +
              (hidden ? "a launch holding hidden values is not rewritten in place, where a "
                        "program that opened the file before could still read them"
                      : "the launch is too large to be rewritten in place") +
              ". Make the folder writable and save again",
          folder, (on_disk ? Help::open_in_editor : Help::none) | Help::choose_folder));
    }
    switch (written.error().code) {
      case ELOOP:
      case platform::not_regular_file:
      case platform::has_other_names:
        return std::unexpected(
            launch_problem(describe_beneath(written.error(), prepared->root.get(), workspace,
                                            launch_relative(name, shared)),
                           path, Help::none));
      default:
        return std::unexpected(unsaved_launch(folder, path, written.error(), on_disk));
    }
  }
  const std::string& saved = *written == platform::Replaced::in_place ? framed : text;
  if (current) {
    carry_approval({workspace, name, shared}, *current, saved);
  }
  if (!expected_fingerprint) {
    return std::nullopt;
  }
  return launch_fingerprint(saved);
}

std::expected<std::optional<std::string>, std::string> save_launch(
    const LaunchRef& ref, const LaunchConfig& config,
    const std::optional<std::string>& expected_fingerprint) {
  auto saved = save_launch_checked(ref, config, expected_fingerprint);
  if (!saved) {
    return std::unexpected(std::move(saved.error().text));
  }
  return *saved;
}

std::expected<void, std::string> delete_launch(const LaunchRef& ref) {
  const auto& [workspace, name, shared] = ref;
  if (auto valid = check_launch_name_component(name); !valid) {
    return valid;
  }
  auto opened = existing_launch_dir(workspace, shared);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const std::optional<UniqueFd>& dir = *opened;
  if (!dir) {
    return {};
  }
  const std::string file = launch_file_name(name);
  switch (platform::entry_kind(dir->get(), file)) {
    case EntryKind::missing:
      return {};
    case EntryKind::link:
      return std::unexpected(link_refusal(workspace, launch_relative(name, shared)));
    default:
      break;
  }
  if (auto removed = platform::remove_file(dir->get(), file); !removed) {
    return std::unexpected(removed.error().text);
  }
  forget_approval({workspace, name, shared});
  return {};
}

namespace {

// Where a launch file goes: its open launch folder and its file name there.
struct FileAt {
  int dir = -1;
  std::string file;
};

// A move not refused: done (or nothing there to move), or not made since the place is taken.
enum class Moved { done, taken };

// Moves the launch `from`, in its open folder `from_dir`, to `to` without replacing anything.
std::expected<Moved, std::string> move_file(const LaunchRef& from, int from_dir, const FileAt& to) {
  if (platform::entry_kind(to.dir, to.file) != EntryKind::missing) {
    return Moved::taken;
  }
  const std::string from_file = launch_file_name(from.name);
  switch (platform::entry_kind(from_dir, from_file)) {
    case EntryKind::missing:
      return Moved::done;
    case EntryKind::link:
      return std::unexpected(link_refusal(from.workspace, launch_relative(from.name, from.shared)));
    default:
      break;
  }
  if (auto moved = platform::rename_no_replace(from_dir, from_file, to.dir, to.file); !moved) {
    if (moved.error().code == EEXIST) {
      return Moved::taken;
    }
    return std::unexpected(moved.error().text);
  }
  return Moved::done;
}

// A launch moved into the local folder brings its hidden values with it.
std::expected<void, std::string> hidden_values_may_move_in(const LaunchRef& from,
                                                           int workspace_fd) {
  auto text = read_launch_text(from, workspace_fd);
  if (!text) {
    return std::unexpected(text.error());
  }
  const std::optional<std::string>& file = *text;
  if (!file || !holds_hidden_value(parse_launch_file(*file).env)) {
    return {};
  }
  return check_hidden_values_stay_out_of_git(from);
}

}  // namespace

std::expected<void, std::string> rename_launch(const LaunchRef& ref, const std::string& new_name) {
  const auto& [workspace, old_name, shared] = ref;
  if (auto valid = validate_launch_name(new_name); !valid) {
    return valid;
  }
  if (auto valid = check_launch_name_component(old_name); !valid) {
    return valid;
  }
  auto opened = existing_launch_dir(workspace, shared);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const std::optional<UniqueFd>& dir = *opened;
  if (!dir) {
    return {};
  }
  auto moved = move_file(ref, dir->get(), FileAt{dir->get(), launch_file_name(new_name)});
  if (!moved) {
    return std::unexpected(moved.error());
  }
  if (*moved == Moved::taken) {
    return std::unexpected("Launch '" + new_name + "' already exists");
  }
  move_approval(ref, {workspace, new_name, shared});
  return {};
}

std::expected<void, std::string> move_launch(const LaunchRef& ref, bool to_shared) {
  const auto& [workspace, name, from_shared] = ref;
  if (auto valid = check_launch_name_component(name); !valid) {
    return valid;
  }
  if (from_shared == to_shared) {
    return {};
  }
  auto to = prepare_launch_dir(workspace, to_shared);
  if (!to) {
    return std::unexpected(to.error());
  }
  const std::string exists_message =
      "Launch '" + name + "' already exists in " + (to_shared ? "shared" : "local") + " launches";
  const std::string file = launch_file_name(name);
  if (platform::entry_kind(to->dir.get(), file) != EntryKind::missing) {
    return std::unexpected(exists_message);
  }
  auto opened = open_existing_launch_dir(workspace, to->root.get(), from_shared);
  if (!opened) {
    return std::unexpected(opened.error());
  }
  const std::optional<UniqueFd>& from = *opened;
  if (!from) {
    return {};
  }
  if (!to_shared) {
    if (auto kept = hidden_values_may_move_in(ref, to->root.get()); !kept) {
      return kept;
    }
  }
  auto moved = move_file(ref, from->get(), FileAt{to->dir.get(), file});
  if (!moved) {
    return std::unexpected(moved.error());
  }
  if (*moved == Moved::taken) {
    return std::unexpected(exists_message);
  }
  move_approval(ref, {workspace, name, to_shared});
  return {};
}

}  // namespace pondrel
