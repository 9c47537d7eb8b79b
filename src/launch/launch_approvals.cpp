#include "launch/launch_approvals.h"

#include <sys/stat.h>

#include "launch/launch_file_reader.h"
#include "launch/launch_store.h"
#include "platform/file_io.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pondrel {

namespace {

constexpr std::size_t kMaxRecordBytes = std::size_t{2} * 1024 * 1024;
constexpr mode_t kOwnerOnly = 0600;

// The launch's address, written as the record's first line: a record whose name clashes with
// another launch's is told apart by it.
std::string address(const std::string& workspace, std::string_view name, bool shared) {
  return Json::array({workspace, shared, std::string(name)}).dump();
}

std::string record_name(const std::string& address_line) {
  return launch_fingerprint(address_line) + ".approved";
}

}  // namespace

std::filesystem::path approvals_dir() {
  const std::filesystem::path home = platform::home_dir().value_or(".");
  return home / ".pondrel" / "approved-launches";
}

void to_json(Json& out, const LaunchReview& review) {
  out = Json::object();
  out["state"] = review.state;
  out["current"] = review.current;
  out["previous"] = review.previous ? Json(*review.previous) : Json(nullptr);
  out["fingerprint"] = review.fingerprint;
}

std::optional<std::string> approved_text(const std::string& workspace, std::string_view name,
                                         bool shared) {
  const std::string line = address(workspace, name, shared);
  auto record = platform::read_regular_file(approvals_dir() / record_name(line), kMaxRecordBytes);
  if (!record || !record->starts_with(line + "\n")) {
    return std::nullopt;
  }
  return record->substr(line.size() + 1);
}

std::expected<void, std::string> remember_approved(const std::string& workspace,
                                                   std::string_view name, bool shared,
                                                   std::string_view text) {
  const std::filesystem::path dir = approvals_dir();
  if (auto made = platform::make_private_dir(dir); !made) {
    return std::unexpected(made.error().text);
  }
  auto dir_fd = platform::open_dir(dir);
  if (!dir_fd) {
    return std::unexpected(dir_fd.error().text);
  }
  const std::string line = address(workspace, name, shared);
  std::string record = line + "\n";
  record += text;
  if (auto written = platform::replace_file(dir_fd->get(), record_name(line), record, kOwnerOnly);
      !written) {
    return std::unexpected(written.error().text);
  }
  return {};
}

void carry_approval(const std::string& workspace, std::string_view name, bool shared,
                    const std::optional<std::string>& before, std::string_view after) {
  if (before && approved_text(workspace, name, shared) != *before) {
    return;
  }
  // A record that cannot be written only means a review at the next Run.
  (void)remember_approved(workspace, name, shared, after);
}

void move_approval(const std::string& workspace, std::string_view from_name, bool from_shared,
                   std::string_view to_name, bool to_shared) {
  if (auto text = approved_text(workspace, from_name, from_shared)) {
    (void)remember_approved(workspace, to_name, to_shared, *text);
  }
}

std::expected<LaunchReview, std::string> review_launch(const std::string& workspace,
                                                       const std::string& name, bool shared) {
  auto text = read_launch_text(workspace, name, shared);
  if (!text) {
    return std::unexpected(text.error());
  }
  // No file: the launcher runs the defaults, and Run writes the file (as this app) first.
  const std::string current = text->value_or("");
  LaunchReview review{"approved", parse_launch_file(current), std::nullopt,
                      *text ? launch_fingerprint(current) : ""};
  if (!*text) {
    return review;
  }
  const auto approved = approved_text(workspace, name, shared);
  if (!approved) {
    review.state = "new";
  } else if (*approved != current) {
    review.state = "changed";
    review.previous = parse_launch_file(*approved);
  }
  return review;
}

std::expected<void, std::string> approve_launch(const std::string& workspace,
                                                const std::string& name, bool shared,
                                                const std::string& fingerprint) {
  auto text = read_launch_text(workspace, name, shared);
  if (!text) {
    return std::unexpected(text.error());
  }
  const std::string current = text->value_or("");
  if ((*text ? launch_fingerprint(current) : "") != fingerprint) {
    return std::unexpected(std::string(kChangedOnDisk));
  }
  return remember_approved(workspace, name, shared, current);
}

}  // namespace pondrel
