#include "workspaces/workspace_folder.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs.h"
#include "platform/paths.h"

namespace pondrel {

// Named: WorkspaceRule::Folders, outside it, holds its types.
namespace workspace_rule {

namespace fs = std::filesystem;
using platform::FileIdentity;

// A folder as the rule sees it.
struct Place {
  fs::path spelled;                   // links and ".." resolved as far as the path exists
  std::optional<FileIdentity> self;   // when it exists
  std::vector<FileIdentity> holders;  // it when it exists, else its nearest existing folder; then
                                      // every folder above, up to `/`
};

bool contains(const std::vector<FileIdentity>& chain, const FileIdentity& id) {
  return std::find(chain.begin(), chain.end(), id) != chain.end();
}

// For folders not made yet, which have no identity: by their resolved spelling.
bool spelled_within(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

fs::path resolved_spelling(const fs::path& path) {
  std::error_code ec;
  fs::path spelled = fs::weakly_canonical(path, ec);
  if (ec) {
    spelled = path.lexically_normal();
  }
  // "a/b/.." resolves to "a/": the same folder without the separator.
  if (!spelled.has_filename() && spelled.has_relative_path()) {
    spelled = spelled.parent_path();
  }
  return spelled;
}

Place place_of_open(int fd, const fs::path& spelled) {
  Place place{spelled, std::nullopt, {}};
  if (auto chain = platform::folder_chain(fd)) {
    place.self = chain->front();
    place.holders = std::move(*chain);
  }
  return place;
}

Place place_of(const fs::path& path) {
  const fs::path spelled = resolved_spelling(path);
  for (fs::path at = spelled;; at = at.parent_path()) {
    if (auto fd = platform::open_dir(at)) {
      Place place = place_of_open(fd->get(), spelled);
      if (at != spelled) {
        place.self.reset();
      }
      return place;
    }
    if (at == at.parent_path() || at.empty()) {
      return Place{spelled, std::nullopt, {}};
    }
  }
}

// A folder that holds this app's records, and what the workspace may be beside it.
struct Guarded {
  Place place;
  bool home = false;  // a workspace may lie in the home folder, never in the app's folders
};

std::vector<Guarded> guarded_folders() {
  std::vector<Guarded> guarded;
  const auto home = platform::home_dir();
  if (home) {
    guarded.push_back(Guarded{place_of(*home), true});
    guarded.push_back(Guarded{place_of(*home / ".pondrel"), false});
  }
  if (auto state = platform::state_dir()) {
    guarded.push_back(Guarded{place_of(*state / "pondrel"), false});
  }
  if (auto config = platform::config_dir()) {
    guarded.push_back(Guarded{place_of(*config / "pondrel"), false});
  }
  return guarded;
}

constexpr std::string_view kWhy =
    " as a workspace would let the agent's container change this app's records and your login "
    "files; choose a project folder";

// The refusal, its parts appended in turn, then why.
std::string refused(std::initializer_list<std::string_view> what) {
  std::string text;
  for (const std::string_view part : what) {
    text.append(part);
  }
  return text.append(kWhy);
}

std::optional<FileIdentity> root_identity() {
  if (auto root = platform::open_dir("/")) {
    if (auto id = platform::file_identity(root->get())) {
      return *id;
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> check_place(const Place& folder,
                                             const std::vector<Guarded>& guarded_list,
                                             const std::optional<FileIdentity>& root_id) {
  const std::string shown = folder.spelled.string();
  if (folder.self && root_id && *folder.self == *root_id) {
    return std::unexpected(refused({"The whole file system (", shown, ")"}));
  }
  for (const Guarded& guarded : guarded_list) {
    const Place& place = guarded.place;
    const std::string named = place.spelled.string();
    if (folder.self && place.self && *folder.self == *place.self) {
      return std::unexpected(guarded.home ? refused({"Your home folder (", shown, ")"})
                                          : refused({shown, ", this app's own folder,"}));
    }
    // It is, or would be made, above the guarded folder or its nearest existing part.
    if (folder.self ? contains(place.holders, *folder.self)
                    : spelled_within(place.spelled, folder.spelled)) {
      return std::unexpected(
          guarded.home ? refused({shown, ", which holds your home folder,"})
                       : refused({shown, ", which holds this app's folder ", named, ","}));
    }
    if (guarded.home) {
      continue;
    }
    const bool inside = place.self ? contains(folder.holders, *place.self)
                                   : spelled_within(folder.spelled, place.spelled);
    if (inside) {
      return std::unexpected(refused({shown, ", inside this app's folder ", named, ","}));
    }
  }
  return {};
}

}  // namespace workspace_rule

struct WorkspaceRule::Folders {
  std::vector<workspace_rule::Guarded> guarded = workspace_rule::guarded_folders();
  std::optional<platform::FileIdentity> root = workspace_rule::root_identity();
  // A guarded folder that exists but could not be opened is known only by its spelling, which
  // the folders judged must then be resolved to be compared with.
  bool spelled_only = std::ranges::any_of(guarded, [](const workspace_rule::Guarded& folder) {
    return !folder.place.self && platform::exists(folder.place.spelled);
  });
};

WorkspaceRule::WorkspaceRule() : folders_(std::make_unique<const Folders>()) {}
WorkspaceRule::~WorkspaceRule() = default;
WorkspaceRule::WorkspaceRule(WorkspaceRule&&) noexcept = default;
WorkspaceRule& WorkspaceRule::operator=(WorkspaceRule&&) noexcept = default;

std::expected<void, std::string> WorkspaceRule::check(const std::string& workspace) const {
  if (workspace.empty() || !platform::is_nul_free(workspace)) {
    return {};
  }
  return workspace_rule::check_place(workspace_rule::place_of(workspace), folders_->guarded,
                                     folders_->root);
}

std::expected<void, std::string> WorkspaceRule::check_opened(
    int dir_fd, const std::filesystem::path& shown) const {
  return workspace_rule::check_place(workspace_rule::place_of_open(dir_fd, shown),
                                     folders_->guarded, folders_->root);
}

bool WorkspaceRule::admits(const std::string& workspace) const {
  if (workspace.empty() || !platform::is_nul_free(workspace)) {
    return false;
  }
  const auto fd = platform::open_dir(workspace);
  if (!fd || folders_->spelled_only) {
    // A folder we may not read is still one: judged the long way.
    return platform::is_directory(workspace) && check(workspace).has_value();
  }
  // Opened, it is judged by identity alone: its spelling is only shown, never compared (a
  // guarded folder that does not exist holds no folder that does), so it is not resolved.
  return check_opened(fd->get(), workspace).has_value();
}

std::expected<void, std::string> check_workspace_folder(const std::string& workspace) {
  return WorkspaceRule().check(workspace);
}

std::expected<std::optional<platform::UniqueFd>, std::string> open_workspace_folder(
    const std::string& workspace) {
  auto fd = platform::open_dir(workspace);
  if (!fd) {
    // Not opened: judged by its path, so a refused folder is refused whether it exists or not.
    if (auto allowed = check_workspace_folder(workspace); !allowed) {
      return std::unexpected(allowed.error());
    }
    if (fd.error().code == ENOENT || fd.error().code == ENOTDIR) {
      return std::optional<platform::UniqueFd>();
    }
    return std::unexpected(fd.error().text);
  }
  // Judged once, on the very folder opened: the path may lead elsewhere a moment later.
  if (auto allowed =
          WorkspaceRule().check_opened(fd->get(), workspace_rule::resolved_spelling(workspace));
      !allowed) {
    return std::unexpected(allowed.error());
  }
  return std::optional<platform::UniqueFd>(std::move(*fd));
}

}  // namespace pondrel
