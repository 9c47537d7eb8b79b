/*
 * Makes and reads one marker file per run, so that a run's state can be told from its file's size
 * and lock alone. prepare_live_file creates the file empty; the shell text from live_lock_shell,
 * once run, takes the lock and writes a line; probe_live_runs reads both facts back. Nothing is
 * kept in memory: the functions that touch the files open the folder again at each call.
 */
#include "run/live_runs.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/fs.h"
#include "platform/paths.h"
#include "run/launcher_arguments.h"
#include "run/run_history.h"

namespace pondrel {

namespace {

constexpr std::string_view kLiveSuffix = ".live";

std::optional<std::filesystem::path> live_root() {
  if (auto runtime = platform::runtime_dir()) {
    return runtime;
  }
  return platform::state_dir();
}

// `pondrel/runs` beneath the root, each level made the owner's alone; `path` is its absolute path.
std::expected<platform::UniqueFd, std::string> open_live_folder(std::filesystem::path& path) {
  const auto root = live_root();
  if (!root) {
    return std::unexpected(std::string("No folder to mark live runs in"));
  }
  if (auto made = platform::create_directories(*root); !made) {
    return std::unexpected(root->string() + ": " + made.error().text);
  }
  auto fd = platform::open_dir(*root);
  if (!fd) {
    return std::unexpected(root->string() + ": " + fd.error().text);
  }
  std::error_code ec;
  path = std::filesystem::absolute(*root, ec);
  // Each level is made and opened relative to the descriptor of the one above, and `path` grows in
  // step so that an error names the level that failed.
  for (const std::string_view name : {"pondrel", "runs"}) {
    path /= name;
    auto next = platform::make_private_dir_beneath(fd->get(), name);
    if (!next) {
      return std::unexpected(path.string() + ": " + next.error().text);
    }
    fd = std::move(next);
  }
  return std::move(*fd);
}

std::string live_file_name(std::string_view id) {
  return std::string(id) + std::string(kLiveSuffix);
}

}  // namespace

std::expected<std::filesystem::path, std::string> prepare_live_file(std::string_view id) {
  std::filesystem::path path;
  auto folder = open_live_folder(path);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  if (auto written = platform::write_new_file(folder->get(), live_file_name(id), "", 0600);
      !written) {
    return std::unexpected(path.string() + ": " + written.error().text);
  }
  return path / live_file_name(id);
}

std::optional<std::filesystem::path> live_runs_folder() {
  const auto root = live_root();
  if (!root) {
    return std::nullopt;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(*root, ec);
  // Unlike open_live_folder this creates nothing, and it falls back to the root as given when no
  // absolute path can be had.
  return (ec ? *root : absolute) / "pondrel" / "runs";
}

RunLivenessMap probe_live_runs() {
  RunLivenessMap runs;
  std::filesystem::path path;
  const auto folder = open_live_folder(path);
  if (!folder) {
    return runs;
  }
  const auto names = platform::list_dir(folder->get());
  if (!names) {
    return runs;
  }
  for (const std::string& name : *names) {
    // A name shorter than the suffix makes the subtraction wrap, but substr then stops at the
    // name's end and ends_with rejects the name before `id` is looked at.
    const std::string_view id = std::string_view(name).substr(0, name.size() - kLiveSuffix.size());
    if (!name.ends_with(kLiveSuffix) || !is_run_id(id)) {
      continue;
    }
    const auto fd = platform::open_beneath(folder->get(), name, O_RDONLY | O_NONBLOCK);
    if (!fd) {
      continue;
    }
    // Size before lock: asked the other way round, a script that locks and marks the file between
    // the two calls would read as gone while it runs.
    const auto size = platform::file_size(fd->get());
    const auto locked = platform::is_locked(fd->get());
    if (!size || !locked) {
      continue;
    }
    // Marked only once the lock is held: a marked file whose lock is free has no holder left.
    runs.emplace(
        id, *locked ? RunLiveness::live : (*size > 0 ? RunLiveness::gone : RunLiveness::waiting));
  }
  return runs;
}

void remove_live_file(std::string_view id) {
  std::filesystem::path path;
  if (const auto folder = open_live_folder(path)) {
    (void)platform::remove_file(folder->get(), live_file_name(id));
  }
}

std::string live_lock_shell(const std::filesystem::path& file) {
  const std::string quoted = shell_quote(file.string());
  // `>>` opens the file without emptying it, and a failed flock skips the printf, so a script that
  // did not get the lock leaves no mark.
  std::string text = "if [ -f " + quoted + " ] && [ ! -L " + quoted + " ] && exec {pondrel_live}>>";
  text += quoted;
  text +=
      "; then\n  flock -n \"$pondrel_live\" && printf 'live\\n' >&\"$pondrel_live\"\nfi "
      "2>/dev/null\n";
  return text;
}

}  // namespace pondrel
