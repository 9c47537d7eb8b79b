/*
 * Keeps approved texts as files in one private folder and answers what was approved for a launch
 * or another workspace read. Both kinds are turned into a one-line JSON address, whose hash names
 * the file and which is checked again on reading. The public functions build that address and pass
 * through the same pair of helpers, one to read and one to write. Carrying, moving and approving
 * are built on top of these, so they share the record format.
 */
#include "launch/approval_store.h"

#include <sys/stat.h>

#include "json/json.h"
#include "launch/launch_paths.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace pondrel {

namespace {

constexpr std::size_t kMaxRecordBytes = std::size_t{2} * 1024 * 1024;
constexpr mode_t kOwnerOnly = 0600;
constexpr std::string_view kRecordSuffix = ".approval";
// Records named by the old 64-bit fingerprint: never trusted, removed when a record is written.
constexpr std::string_view kOldRecordSuffix = ".approved";

// The launch's address, written as the record's first line: a record whose name clashes with
// another launch's is told apart by it.
std::string address(const LaunchRef& ref) {
  // dump() without indentation escapes line feeds inside strings, so the address stays on one line
  // and the first line feed in a record ends it.
  return Json::array({ref.workspace, ref.shared, ref.name}).dump();
}

// Another read's address: the workspace and the path below it.
std::string read_address(const std::string& workspace, std::string_view relative) {
  return Json::array({workspace, "read", std::string(relative)}).dump();
}

std::string record_name(const std::string& address_line) {
  return platform::sha256_hex(address_line) + std::string(kRecordSuffix);
}

void remove_old_records(int dir_fd) {
  const auto names = platform::list_dir(dir_fd);
  if (!names) {
    return;
  }
  for (const std::string& name : *names) {
    if (name.ends_with(kOldRecordSuffix)) {
      (void)platform::remove_file(dir_fd, name);
    }
  }
}

// A missing, unreadable, oversized or mismatched record gives nullopt, so callers treat them alike
// as not approved. An approved empty text still comes back as an empty string.
std::optional<std::string> recorded_text(const std::string& line) {
  auto record = platform::read_regular_file(approvals_dir() / record_name(line), kMaxRecordBytes);
  if (!record || !record->starts_with(line + "\n")) {
    return std::nullopt;
  }
  return record->substr(line.size() + 1);
}

std::expected<void, std::string> record_text(const std::string& line, std::string_view text) {
  const std::filesystem::path dir = approvals_dir();
  if (auto made = platform::make_private_dir(dir); !made) {
    return std::unexpected(made.error().text);
  }
  auto dir_fd = platform::open_dir(dir);
  if (!dir_fd) {
    return std::unexpected(dir_fd.error().text);
  }
  std::string record = line + "\n";
  record += text;
  if (auto written = platform::replace_file(dir_fd->get(), record_name(line), record, kOwnerOnly);
      !written) {
    return std::unexpected(written.error().text);
  }
  // Runs only after the new record is written; a failed write returns earlier and leaves the old
  // files in place.
  remove_old_records(dir_fd->get());
  return {};
}

}  // namespace

std::filesystem::path approvals_dir() {
  const std::filesystem::path home = platform::home_dir().value_or(".");
  return home / ".pondrel" / "approved-launches";
}

std::optional<std::string> approved_text(const LaunchRef& ref) {
  return recorded_text(address(ref));
}

std::expected<void, std::string> remember_approved(const LaunchRef& ref, std::string_view text) {
  return record_text(address(ref), text);
}

void forget_approval(const LaunchRef& ref) {
  (void)platform::remove_file(approvals_dir() / record_name(address(ref)));
}

void carry_approval(const LaunchRef& ref, const std::optional<std::string>& before,
                    std::string_view after) {
  // With no record, approved_text gives nullopt, which differs from any text, so an unapproved
  // file stays so. If the record holds "a" and `before` is "b", nothing is written.
  if (before && approved_text(ref) != *before) {
    return;
  }
  // A record that cannot be written only means a review at the next Run.
  (void)remember_approved(ref, after);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a move has a from and a to, named so.
void move_approval(const LaunchRef& from, const LaunchRef& to) {
  if (auto text = approved_text(from)) {
    // The source record goes only once the target's is written, so a failed write keeps the old
    // approval.
    if (remember_approved(to, *text)) {
      forget_approval(from);
    }
  }
}

std::expected<void, std::string> approve_launch(const LaunchRef& ref,
                                                const std::string& fingerprint) {
  auto text = read_launch_text(ref);
  if (!text) {
    return std::unexpected(text.error());
  }
  // The file is read once: the text that is fingerprinted is the very text recorded, so a change
  // on disk in between cannot slip into the approval.
  const std::string current = text->value_or("");
  if ((*text ? launch_fingerprint(current) : "") != fingerprint) {
    return std::unexpected(std::string(kChangedOnDisk));
  }
  return remember_approved(ref, current);
}

std::optional<std::string> approved_read_text(const std::string& workspace,
                                              std::string_view relative) {
  return recorded_text(read_address(workspace, relative));
}

std::expected<void, std::string> remember_approved_read(const std::string& workspace,
                                                        std::string_view relative,
                                                        std::string_view text) {
  return record_text(read_address(workspace, relative), text);
}

}  // namespace pondrel
