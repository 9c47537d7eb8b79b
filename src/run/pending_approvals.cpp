/*
 * Holds approved launch files back until the run they were approved for has started.
 * keep_pending_approvals writes the approved pins as JSON to a file named after the run;
 * settle_pending_approvals later compares each such file with the run history and records, keeps
 * or removes it. The disk holds the only state, so a pending approval outlives the process that
 * took it. review_settled_launch settles first and reviews second, so that approvals of runs
 * already started count in its answer.
 */
#include "run/pending_approvals.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "json/json.h"
#include "platform/fs.h"
#include "run/run_history.h"

namespace pondrel {

namespace {

constexpr std::string_view kPendingFolder = "pending-approvals";
constexpr std::string_view kPendingSuffix = ".json";
constexpr mode_t kPendingMode = 0600;
// Launch texts are small; a pending file is never larger than a few of them.
constexpr std::size_t kMaxPendingBytes = std::size_t{16} * 1024 * 1024;

// The words a pin's kind may have in the file. to_pending writes them and from_pending reads them,
// so all three must change together.
constexpr std::array<std::string_view, 2> kPinKinds = {"file", "listing"};

}  // namespace

// The file's form; outside the unnamed namespace, where the JSON functions find it.
struct PendingPin {
  std::string kind;
  bool shared = false;
  std::string path;
  std::string sha256;  // empty: there must be nothing at the path
  std::string text;
};

struct PendingRun {
  std::uint32_t time = 0;
  std::string workspace;
  std::string name;
  // The scope that ran; files of runs recorded before it was kept read as local.
  bool shared = false;
  std::vector<PendingPin> pins;
};

template <>
struct JsonRecord<PendingPin> {
  static constexpr std::string_view name = "PendingPin";
  static constexpr auto members = std::make_tuple(
      json_member("kind", &PendingPin::kind, kPinKinds), json_member("shared", &PendingPin::shared),
      json_member("path", &PendingPin::path),
      json_member("sha256", &PendingPin::sha256, Presence::defaulted),
      json_member("text", &PendingPin::text, Presence::defaulted));
};

template <>
struct JsonRecord<PendingRun> {
  static constexpr std::string_view name = "PendingRun";
  static constexpr auto members = std::make_tuple(
      json_member("time", &PendingRun::time), json_member("workspace", &PendingRun::workspace),
      json_member("name", &PendingRun::name),
      json_member("shared", &PendingRun::shared, Presence::defaulted),
      json_member("pins", &PendingRun::pins));
};

namespace {

std::string pending_file_name(std::string_view run_id) {
  return std::string(run_id) + std::string(kPendingSuffix);
}

// An absent hash becomes the empty string, which from_pending turns back into an absent one; a
// real SHA-256 is never empty, so the two cannot be confused.
PendingPin to_pending(const LaunchFilePin& pin) {
  return PendingPin{pin.kind == PinKind::file ? "file" : "listing", pin.shared, pin.path.string(),
                    pin.sha256.value_or(""), pin.text.value_or("")};
}

LaunchFilePin from_pending(const PendingPin& pin) {
  LaunchFilePin out;
  out.kind = pin.kind == "listing" ? PinKind::listing : PinKind::file;
  out.shared = pin.shared;
  out.path = pin.path;
  if (!pin.sha256.empty()) {
    out.sha256 = pin.sha256;
    out.text = pin.text;
  }
  // Only approved pins were written, so the flag is not stored but set again here.
  out.approve = true;
  return out;
}

}  // namespace

std::expected<void, std::string> keep_pending_approvals(std::string_view run_id,
                                                        const LaunchRef& ref,
                                                        const std::vector<LaunchFilePin>& pins) {
  PendingRun run{now_seconds(), ref.workspace, ref.name, ref.shared, {}};
  for (const LaunchFilePin& pin : pins) {
    if (pin.approve) {
      run.pins.push_back(to_pending(pin));
    }
  }
  // No file is made for a run without approved pins, so settling finds nothing to do for it.
  if (run.pins.empty()) {
    return {};
  }
  auto folder = open_run_files_folder(kPendingFolder);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  // Paths and texts may hold bytes that are not UTF-8; with the `replace` handler dump puts U+FFFD
  // in their place, where the default handler would throw.
  const std::string text = Json(run).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (auto written =
          platform::replace_file(folder->get(), pending_file_name(run_id), text, kPendingMode);
      !written) {
    return std::unexpected(written.error().text);
  }
  return {};
}

std::expected<LaunchReview, std::string> review_settled_launch(const LaunchRef& ref) {
  settle_pending_approvals();
  return review_launch(ref);
}

void drop_pending_approvals(std::string_view run_id) {
  if (auto folder = open_run_files_folder(kPendingFolder)) {
    (void)platform::remove_file(folder->get(), pending_file_name(run_id));
  }
}

void settle_pending_approvals() {
  auto folder = open_run_files_folder(kPendingFolder);
  if (!folder) {
    return;
  }
  const auto names = platform::list_dir(folder->get());
  if (!names || names->empty()) {
    return;
  }
  // Read once for every run: without it nothing is known to have started, so nothing settles.
  const auto progress = read_run_progress();
  if (!progress) {
    return;
  }
  const std::uint32_t now = now_seconds();
  for (const std::string& name : *names) {
    if (!name.ends_with(kPendingSuffix)) {
      continue;
    }
    const std::string_view id =
        std::string_view(name).substr(0, name.size() - kPendingSuffix.size());
    // Stays empty when the file cannot be read or decoded; such a file matches neither branch
    // below and is removed.
    std::optional<PendingRun> run;
    if (const auto text = platform::read_regular_file(folder->get(), name, kMaxPendingBytes)) {
      if (auto decoded = decode_json_text<PendingRun>(*text)) {
        run = std::move(*decoded);
      }
    }
    // A run the history does not know counts as neither started nor ended, so its file waits until
    // it is too old.
    const auto known = progress->find(id);
    const bool started = known != progress->end() && known->second.started;
    const bool ended = known != progress->end() && known->second.ended;
    if (run && started) {
      std::vector<LaunchFilePin> pins;
      pins.reserve(run->pins.size());
      for (const PendingPin& pin : run->pins) {
        pins.push_back(from_pending(pin));
      }
      record_pinned_approvals({run->workspace, run->name, run->shared}, pins);
    } else if (run && !ended && now - std::min(now, run->time) < kPendingApprovalSeconds) {
      // Kept for a later call. The age is `now` less the smaller of `now` and the run's time: 0
      // when the record is ahead of the clock, where plain subtraction would wrap. At exactly
      // 86400 seconds the file is no longer kept.
      continue;
    }
    (void)platform::remove_file(folder->get(), name);
  }
}

}  // namespace pondrel
