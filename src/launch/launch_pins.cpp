/*
 * Turns the approval of a launch into a list of exact texts with their SHA-256, and later stores
 * the ones the user has just approved. Pinning reads the local and the shared launch file, parses
 * those present to learn what else the launch pulls in, and fetches that too. A text that was
 * neither approved before nor named by a passed fingerprint ends the whole call. Recording takes
 * the same list back once the launcher runs.
 */
#include "launch/launch_pins.h"

#include <algorithm>

#include "launch/approval_store.h"
#include "launch/launch_file_reader.h"
#include "launch/launch_paths.h"
#include "launch/launch_reads.h"
#include "platform/digest.h"

namespace pondrel {

std::expected<std::vector<LaunchFilePin>, std::string> pin_launch_files(
    const LaunchRef& ref, const std::vector<std::string>& approve) {
  const std::string& workspace = ref.workspace;
  const std::string& name = ref.name;
  std::vector<LaunchFilePin> pins;
  // A scope without a file still yields a pin, one without a sha256, so that a file made there
  // later counts as a change.
  for (const bool scope : {false, true}) {
    auto text = read_launch_text({workspace, name, scope});
    if (!text) {
      return std::unexpected(text.error());
    }
    LaunchFilePin pin;
    pin.shared = scope;
    pin.path = launch_file_path(workspace, name, scope);
    if (*text) {
      const std::string fingerprint = launch_fingerprint(**text);
      pin.approve = std::find(approve.begin(), approve.end(), fingerprint) != approve.end();
      // An earlier approval is compared as whole text; the fingerprint list serves just for what
      // was approved a moment ago, and sets the flag that record_pinned_approvals looks at.
      if (!pin.approve && approved_text({workspace, name, scope}) != **text) {
        return std::unexpected(std::string(kNeedsReview));
      }
      pin.sha256 = fingerprint;
      pin.text = std::move(**text);
    }
    pins.push_back(std::move(pin));
  }
  std::vector<LaunchConfig> configs;
  for (const LaunchFilePin& pin : pins) {
    if (pin.text) {
      configs.push_back(parse_launch_file(*pin.text));
    }
  }
  // Both files' configs go in together, so a script or profile named by either one is pinned.
  auto reads = launch_reads(workspace, configs);
  if (!reads) {
    return std::unexpected(reads.error());
  }
  for (LaunchRead& read : *reads) {
    LaunchFilePin pin;
    pin.kind = read.listing ? PinKind::listing : PinKind::file;
    pin.path = std::filesystem::path(workspace) / read.relative;
    if (read.content) {
      const std::string fingerprint = platform::sha256_hex(*read.content);
      pin.approve = std::find(approve.begin(), approve.end(), fingerprint) != approve.end();
      if (!pin.approve && approved_read_text(workspace, read.relative) != *read.content) {
        return std::unexpected(std::string(kNeedsReview));
      }
      pin.sha256 = fingerprint;
      pin.text = std::move(read.content);
    }
    pins.push_back(std::move(pin));
  }
  return pins;
}

void record_pinned_approvals(const LaunchRef& ref, const std::vector<LaunchFilePin>& pins) {
  const std::string& workspace = ref.workspace;
  const std::string& name = ref.name;
  for (const LaunchFilePin& pin : pins) {
    // Texts approved earlier are stored already, and a pin of nothing has no text to store.
    if (!pin.approve || !pin.sha256) {
      continue;
    }
    const bool launch_file =
        pin.kind == PinKind::file && pin.path == launch_file_path(workspace, name, pin.shared);
    // Run makes the pins' paths absolute.
    std::error_code ec;
    const std::string relative =
        pin.path.lexically_relative(std::filesystem::absolute(workspace, ec)).string();
    // The script checked these very bytes before the launcher started: what the agent wrote
    // since is not approved with them.
    if (pin.text && platform::sha256_hex(*pin.text) == *pin.sha256) {
      (void)(launch_file ? remember_approved({workspace, name, pin.shared}, *pin.text)
                         : remember_approved_read(workspace, relative, *pin.text));
      continue;
    }
    // Only the very text pinned: a file changed since stays unapproved.
    if (launch_file) {
      (void)approve_launch({workspace, name, pin.shared}, *pin.sha256);
      continue;
    }
    // No usable text came with this pin, so the content is fetched afresh and stored if it still
    // hashes to the pinned value. A failed read just leaves it unapproved.
    const auto now = read_again(workspace, relative, pin.kind == PinKind::listing);
    if (!now) {
      continue;
    }
    if (const std::optional<std::string>& content = *now;
        content && platform::sha256_hex(*content) == *pin.sha256) {
      (void)remember_approved_read(workspace, relative, *content);
    }
  }
}

}  // namespace pondrel
