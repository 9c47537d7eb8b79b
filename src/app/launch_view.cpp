#include "app/launch_view.h"

#include "app/start_page.h"
#include "launch/launch_desktop.h"
#include "launch/launch_git.h"
#include "launch/launch_store.h"
#include "run/pending_approvals.h"

namespace pondrel {

namespace {

// What the window says beside the config: where the file is, whether Run would ask first (the
// review checks the file as it is, so its findings come with it) and whether git keeps it out.
void describe(LaunchView& view, const LaunchReview* review) {
  const LaunchRef& ref = view.ref;
  if (!view.fingerprint.empty()) {
    if (auto path = launch_file_location(ref)) {
      view.path = std::move(*path);
    }
  }
  if (review != nullptr) {
    view.review = review->state;
    // The scope asked for comes first, when it has a file.
    if (!review->files.empty() && review->files.front().shared == ref.shared) {
      view.findings = review->files.front().findings;
    }
  }
  if (!view.review || view.fingerprint.empty()) {
    view.findings = check_launch(ref, view.config).value_or(std::vector<LaunchFinding>{});
  }
  if (!ref.shared) {
    view.ignored_by_git = local_launch_ignored(ref).value_or(true);
  }
}

void describe(LaunchView& view) {
  const auto review = review_settled_launch(view.ref);
  describe(view, review ? &*review : nullptr);
}

// The file as read; a refused one says why, and is not described further. A name or a workspace
// that cannot be used is no launch to show: refused as a command.
std::expected<LaunchView, std::string> read_view(const LaunchRef& ref) {
  LaunchView view;
  view.ref = ref;
  auto loaded = read_launch_checked(ref);
  if (!loaded) {
    if (loaded.error().path != launch_file_path(ref.workspace, ref.name, ref.shared).string()) {
      return std::unexpected(std::move(loaded.error().text));
    }
    view.path = loaded.error().path;
    view.refused = std::move(loaded.error());
    return view;
  }
  view.config = std::move(loaded->config);
  view.fingerprint = std::move(loaded->fingerprint);
  return view;
}

}  // namespace

std::expected<LaunchView, std::string> view_launch(const LaunchRef& ref) {
  auto view = read_view(ref);
  if (view && !view->refused) {
    describe(*view);
  }
  return view;
}

std::expected<LaunchView, std::string> view_launch(const LaunchRef& ref,
                                                   const LaunchReview& review) {
  auto view = read_view(ref);
  if (view && !view->refused) {
    describe(*view, &review);
  }
  return view;
}

std::expected<LaunchView, std::string> open_launch(const LaunchRef& ref) {
  auto view = view_launch(ref);
  if (view) {
    remember_last_launch(ref);
  }
  return view;
}

std::expected<LaunchView, std::string> save_launch_view(
    const LaunchRef& ref, const LaunchConfig& config,
    const std::optional<std::string>& expected_fingerprint) {
  auto written = save_launch_checked(ref, config, expected_fingerprint);
  if (!written) {
    // A file changed since is the caller's to settle (it chooses whose version stays), and a
    // record no file may hold is the caller's to mend: neither is about the folder or the file.
    if (written.error().text == kChangedOnDisk || written.error().path.empty()) {
      return std::unexpected(std::move(written.error().text));
    }
    auto on_disk = view_launch(ref);
    if (!on_disk) {
      return std::unexpected(std::move(written.error().text));
    }
    on_disk->not_saved = std::move(written.error());
    return on_disk;
  }
  // What was written is the config sent, so the file needs no second read unless the writer did
  // not say what it wrote.
  if (!*written) {
    return view_launch(ref);
  }
  LaunchView view;
  view.ref = ref;
  view.config = config;
  view.fingerprint = **written;
  describe(view);
  return view;
}

}  // namespace pondrel
