/*
 * Keeps an exact copy of every approved text in a folder under the home directory and compares
 * what is on disk now with that copy, byte for byte. recorded_text and record_text read and write
 * those records, and the functions for launch files and for other reads differ only in the address
 * they pass in. review_launch shows what differs from the records, pin_launch_files makes the same
 * comparison before a run and also accepts fingerprints the user has just approved, and
 * record_pinned_approvals afterwards turns those pins into records. Nothing is held in memory
 * between calls: the record folder is the only shared state.
 */
#include "launch/launch_approvals.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "launch/launch_file_reader.h"
#include "launch/launch_paths.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace pondrel {

namespace {

// Bounds the whole record file, so the address line counts towards it as well as the approved
// text.
constexpr std::size_t kMaxRecordBytes = std::size_t{2} * 1024 * 1024;
// Records hold the launch text unmasked, hidden values included, so nobody but the owner may read
// them.
constexpr mode_t kOwnerOnly = 0600;
constexpr std::string_view kRecordSuffix = ".approval";
// Records named by the old 64-bit fingerprint: never trusted, removed when a record is written.
constexpr std::string_view kOldRecordSuffix = ".approved";
// A review lists this many changed lines at most; a longer change is counted, not shown.
constexpr std::size_t kMaxShownLines = 400;
// Lines compared pairwise when finding what changed; past this a changed block is shown whole.
constexpr std::size_t kMaxCompared = 300;

// The launch's address, written as the record's first line: a record whose name clashes with
// another launch's is told apart by it.
std::string address(const std::string& workspace, std::string_view name, bool shared) {
  // The parts go into a JSON array rather than being joined with a separator, so a workspace or
  // name that contains the separator cannot produce another launch's address.
  return Json::array({workspace, shared, std::string(name)}).dump();
}

// Another read's address: the workspace and the path below it.
std::string read_address(const std::string& workspace, std::string_view relative) {
  // The second element is the string "read" where address() puts a boolean, so ["/w", "read", "x"]
  // can never equal ["/w", true, "x"] and the two kinds of record do not collide.
  return Json::array({workspace, "read", std::string(relative)}).dump();
}

// Hashing the address gives a file name of fixed length with no path separators in it, whatever
// the workspace or launch is called. Changing how an address is built therefore orphans the
// records already written.
std::string record_name(const std::string& address_line) {
  return platform::sha256_hex(address_line) + std::string(kRecordSuffix);
}

// Best effort: a folder that cannot be listed, or a file that cannot be removed, is left for the
// next write. Current records end in ".approval", which does not match the old suffix, so they are
// not touched.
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

// The views point into `text`, so the caller must keep its storage alive for as long as the lines
// are used. A final newline adds no empty line: "a\n" gives one line, "a\n\n" gives "a" and an
// empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Dropping the CR makes a CR LF line equal to the same line with LF. A text whose line ends
    // alone changed therefore yields no changed lines, and the review reports that case through
    // line_endings_only instead.
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// Whether the line sets a variable that is hidden somewhere in the texts compared.
bool sets_hidden(std::string_view line, const std::set<std::string, std::less<>>& hidden) {
  // A line that is not an env setting has no value here and is not hidden.
  const auto env = env_line_value(line);
  return env && hidden.contains(env->key);
}

void add_hidden_keys(std::set<std::string, std::less<>>& keys, std::string_view text) {
  for (const EnvVar& var : parse_launch_file(text).env) {
    if (var.hidden) {
      keys.insert(var.key);
    }
  }
}

// Removed and added lines of one changed block, paired side by side.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): removed, then added, as diff lists them
void add_block(std::vector<LineChange>& out, std::span<const std::string_view> removed,
               std::span<const std::string_view> added) {
  // Pairing is by position alone: two removed and three added lines give three changes, the last
  // with `before` left null.
  for (std::size_t i = 0; i < std::max(removed.size(), added.size()); ++i) {
    LineChange change;
    if (i < removed.size()) {
      change.before = std::string(removed[i]);
    }
    if (i < added.size()) {
      change.after = std::string(added[i]);
    }
    out.push_back(std::move(change));
  }
}

// The middle of two texts after their common first and last lines: a longest common
// subsequence where both are short, else one block.
void diff_middle(std::vector<LineChange>& out, std::span<const std::string_view> a,
                 std::span<const std::string_view> b) {
  // The table grows with the product of both sizes, so one long side is enough to skip it. The
  // limit also keeps every count at 300 or less, well within the uint16_t cells.
  if (a.size() > kMaxCompared || b.size() > kMaxCompared) {
    add_block(out, a, b);
    return;
  }
  // common[i][j]: the longest common subsequence of a[i..] and b[j..].
  std::vector<std::vector<std::uint16_t>> common(a.size() + 1,
                                                 std::vector<std::uint16_t>(b.size() + 1, 0));
  // Filled from the end backwards, because each cell needs the ones below and to the right of it.
  // The extra row and column stay zero and stand for an exhausted side, so i + 1 and j + 1 are
  // valid indexes.
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? static_cast<std::uint16_t>(common[i + 1][j + 1] + 1)
                                  : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  // Each pass either steps over one equal pair or gathers a run of differing lines up to the next
  // equal pair and emits it as one block. For a = [x, y] and b = [y, z], x is removed first, since
  // common[1][0] is 1 and common[0][1] is 0; y then matches, and z is added as a second block.
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i;
      ++j;
      continue;
    }
    const std::size_t removed_from = i;
    const std::size_t added_from = j;
    while (i < a.size() || j < b.size()) {
      if (i < a.size() && j < b.size() && a[i] == b[j]) {
        break;
      }
      // Drops the line whose loss keeps the longer common subsequence, and on a tie takes the
      // removed side first. Once one side is used up, only the other advances, so the table is not
      // read past its edge.
      if (j == b.size() || (i < a.size() && common[i + 1][j] >= common[i][j + 1])) {
        ++i;
      } else {
        ++j;
      }
    }
    add_block(out, a.subspan(removed_from, i - removed_from),
              b.subspan(added_from, j - added_from));
  }
}

}  // namespace

std::filesystem::path approvals_dir() {
  const std::filesystem::path home = platform::home_dir().value_or(".");
  return home / ".pondrel" / "approved-launches";
}

std::vector<LineChange> changed_lines(const std::optional<std::string>& before,
                                      std::string_view after, std::size_t* left_out) {
  // A named copy, because old_lines holds views into it until the changes have been built.
  const std::string old_text = before.value_or("");
  const std::vector<std::string_view> old_lines = split_lines(old_text);
  const std::vector<std::string_view> new_lines = split_lines(after);
  // Trimming the equal start and end first means a small edit in a very long file still fits the
  // pairwise comparison in diff_middle.
  std::size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) {
    ++head;
  }
  std::size_t tail = 0;
  // Subtracting `head` stops the two trims from claiming the same line twice. With two equal lines
  // before and three after, head is 2 and tail must stay 0, leaving exactly one added line.
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<LineChange> changes;
  diff_middle(changes, std::span(old_lines).subspan(head, old_lines.size() - head - tail),
              std::span(new_lines).subspan(head, new_lines.size() - head - tail));

  // Keys are gathered from both texts, so a variable hidden on only one side is still marked on
  // the lines of the other.
  std::set<std::string, std::less<>> hidden;
  if (before) {
    add_hidden_keys(hidden, *before);
  }
  add_hidden_keys(hidden, after);
  const auto is_hidden = [&](const std::optional<std::string>& line) {
    return line && sets_hidden(*line, hidden);
  };
  // A pair is marked as a whole if either side sets a hidden variable, even when the line it was
  // paired with is unrelated.
  for (LineChange& change : changes) {
    change.hidden = is_hidden(change.before) || is_hidden(change.after);
  }
  if (left_out) {
    *left_out = changes.size() > kMaxShownLines ? changes.size() - kMaxShownLines : 0;
  }
  // The count left out is taken before the cut: 450 changes give 400 shown and 50 left out. A
  // removed line paired with an added one counts as one change.
  if (changes.size() > kMaxShownLines) {
    changes.resize(kMaxShownLines);
  }
  return changes;
}

std::string masked_launch_text(std::string_view text) {
  std::set<std::string, std::less<>> hidden;
  // Keys are collected from the whole text before any line is copied, so every line that sets a
  // hidden variable is masked, wherever the parser found it to be hidden.
  add_hidden_keys(hidden, text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    if (const auto env = env_line_value(line); env && hidden.contains(env->key)) {
      // The value goes, and with it any line end it held.
      out += line.substr(0, env->value_start);
      out += kMaskedValue;
    } else {
      out += line;
    }
    // A newline is written only where the text had one, so a last line without a newline stays
    // that way and the number of lines does not change.
    if (end < text.size()) {
      out += '\n';
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

namespace {

std::optional<std::string> recorded_text(const std::string& line) {
  // A record that cannot be read and one whose first line is another address both count as no
  // approval, which leads to a review rather than an error. An approved empty text is different:
  // it comes back as an empty string, not nullopt.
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
  // The write and the clean-up both go through this one descriptor, so they act on the same folder
  // even if its path comes to point elsewhere in between.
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
  // Runs only after the new record is in place; a failed write returns earlier and leaves the old
  // files alone.
  remove_old_records(dir_fd->get());
  return {};
}

}  // namespace

std::optional<std::string> approved_text(const std::string& workspace, std::string_view name,
                                         bool shared) {
  return recorded_text(address(workspace, name, shared));
}

std::expected<void, std::string> remember_approved(const std::string& workspace,
                                                   std::string_view name, bool shared,
                                                   std::string_view text) {
  return record_text(address(workspace, name, shared), text);
}

void forget_approval(const std::string& workspace, std::string_view name, bool shared) {
  (void)platform::remove_file(approvals_dir() / record_name(address(workspace, name, shared)));
}

void carry_approval(const std::string& workspace, std::string_view name, bool shared,
                    const std::optional<std::string>& before, std::string_view after) {
  // Compares with the text as it was before the app's own write, so the caller must pass what it
  // really overwrote. A missing record is unequal to any text, so a file that was never approved
  // does not become approved by being edited here.
  if (before && approved_text(workspace, name, shared) != *before) {
    return;
  }
  // A record that cannot be written only means a review at the next Run.
  (void)remember_approved(workspace, name, shared, after);
}

void move_approval(const std::string& workspace, std::string_view from_name, bool from_shared,
                   std::string_view to_name, bool to_shared) {
  if (auto text = approved_text(workspace, from_name, from_shared)) {
    // The new record is written before the old one goes, so a failed write leaves the old approval
    // in place. Without an approval under the old name nothing is done.
    if (remember_approved(workspace, to_name, to_shared, *text)) {
      forget_approval(workspace, from_name, from_shared);
    }
  }
}

namespace {

// Texts that differ only where one ends a line with CR LF and the other with LF.
bool differ_in_line_ends_only(std::string_view a, std::string_view b) {
  const auto without_cr = [](std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Only a CR directly before an LF is dropped. "a\r\nb" and "a\nb" match, while a CR in the
      // middle of a line still counts as a real difference.
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
        out += text[i];
      }
    }
    return out;
  };
  return a != b && without_cr(a) == without_cr(b);
}

// Text the review can show line by line: UTF-8 without NUL.
bool is_text(std::string_view bytes) {
  return platform::is_valid_utf8(bytes) && bytes.find('\0') == std::string_view::npos;
}

std::string review_state(const std::optional<std::string>& approved, std::string_view current) {
  if (!approved) {
    return "new";
  }
  // Compares bytes, so a change of line ends alone is already "changed".
  return *approved == current ? "approved" : "changed";
}

void merge_state(LaunchReview& review, const std::string& state) {
  // "changed" outranks "new", and "new" outranks "approved", whatever order the files come in:
  // new, changed, new ends as "changed".
  if (state != "approved" && review.state != "changed") {
    review.state = state;
  }
}

}  // namespace

std::vector<RiskCheck> risk_checks(const LaunchConfig& config) {
  std::vector<RiskCheck> checks;
  const auto add = [&](std::string_view field, std::string_view reason) {
    checks.push_back({std::string(field), std::string(reason)});
  };
  // Docker mounts writable unless "ro" is among the mode's options.
  const bool writable = std::ranges::any_of(config.volumes, [](const VolumeMapping& volume) {
    // Options are compared whole between commas: "z,ro" is read-only, while an empty mode has no
    // "ro" and counts as writable. One writable volume is enough for the stronger wording.
    std::string_view options = volume.mode;
    while (true) {
      const std::size_t comma = std::min(options.find(','), options.size());
      if (options.substr(0, comma) == "ro") {
        return false;
      }
      if (comma == options.size()) {
        return true;
      }
      options.remove_prefix(comma + 1);
    }
  });
  add("volumes", writable ? "mounts a host folder read-write" : "mounts a host folder");
  // Trimmed first, so an address padded with spaces is still recognised, and one made of spaces
  // alone is treated like an empty one.
  const std::string_view bind = platform::trim_unicode_whitespace(config.bind);
  add("bind", bind == "0.0.0.0" || bind == "::" || bind.empty()
                  ? "publishes on every network interface"
                  : "changes where ports are published");
  add("ports", "publishes container ports on this machine");
  add("env", "passes values into the container");
  add("agentArgs", "changes the agent's own arguments");
  for (const char* field : {"agent", "yolo"}) {
    add(field, config.yolo ? "lets the agent act without asking" : "changes which agent runs");
  }
  add("embedDocker", "gives the container a Docker engine");
  add("gitAuth", "passes your Git credentials into the container");
  if (config.host_agents_config == "rw") {
    add("hostAgentsConfig", "lets the container change your agents' settings");
  }
  add("initScript", "runs a script as the container starts");
  add("unknownLines", "settings this app does not know; the launcher may act on them");
  return checks;
}

std::expected<LaunchReview, std::string> review_launch(const std::string& workspace,
                                                       const std::string& name, bool shared) {
  LaunchReview review{"approved", {}, {}};
  std::vector<LaunchConfig> configs;
  // The scope asked for comes first, which gives `files` its order. The other scope is reviewed
  // too, since the launcher may read both files for one name.
  for (const bool scope : {shared, !shared}) {
    auto text = read_launch_text({workspace, name, scope});
    if (!text) {
      return std::unexpected(text.error());
    }
    // No file: nothing is read from this scope (Run writes the selected one, as this app, first).
    if (!*text) {
      continue;
    }
    const std::string& current = **text;
    FileReview file;
    file.shared = scope;
    file.path = launch_file_path(workspace, name, scope).string();
    // What the launcher would read past the reader's cut is not reviewed: refused as a whole.
    auto config = parse_whole_launch_file({workspace, name, scope}, current);
    if (!config) {
      return std::unexpected(config.error());
    }
    file.current = std::move(*config);
    file.fingerprint = launch_fingerprint(current);
    const auto approved = approved_text(workspace, name, scope);
    file.state = review_state(approved, current);
    // This state is given only when a record exists, so `approved` holds a value inside this
    // block.
    if (file.state == "changed") {
      file.previous = parse_launch_file(*approved);
      file.line_endings_only = differ_in_line_ends_only(*approved, current);
    }
    if (file.state != "approved") {
      // With no record, changed_lines gets nullopt and lists every line of the file as added.
      file.lines = changed_lines(approved, current, &file.lines_left_out);
    }
    auto findings = check_launch({workspace, name, scope}, file.current);
    if (!findings) {
      return std::unexpected(findings.error());
    }
    file.findings = std::move(*findings);
    file.checks = risk_checks(file.current);
    merge_state(review, file.state);
    // The config is copied before `file` is moved into the review; swapping the two lines would
    // copy from a moved-from object. Both scopes' configs are collected so that launch_reads sees
    // all of them at once.
    configs.push_back(file.current);
    review.files.push_back(std::move(file));
  }
  auto reads = launch_reads(workspace, configs);
  if (!reads) {
    return std::unexpected(reads.error());
  }
  for (const LaunchRead& read : *reads) {
    // Nothing at that path means nothing to show here; pin_launch_files still pins the absence.
    if (!read.content) {
      continue;
    }
    const auto approved = recorded_text(read_address(workspace, read.relative));
    ReadReview item;
    item.state = review_state(approved, *read.content);
    // Unlike launch files, which are listed whatever their state, other reads appear only when
    // they need a decision.
    if (item.state == "approved") {
      continue;
    }
    item.kind = read.kind;
    item.path = (std::filesystem::path(workspace) / read.relative).string();
    // Must be the same hash of the same bytes as in pin_launch_files, or an approval given in the
    // review would not match there.
    item.fingerprint = platform::sha256_hex(*read.content);
    // Either side being binary rules out a line comparison, so a text file that replaced a binary
    // one is shown without lines as well.
    item.binary = !is_text(*read.content) || (approved && !is_text(*approved));
    if (!item.binary) {
      item.lines = changed_lines(approved, *read.content, &item.lines_left_out);
      item.line_endings_only = approved && differ_in_line_ends_only(*approved, *read.content);
    }
    merge_state(review, item.state);
    review.reads.push_back(std::move(item));
  }
  return review;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a launch still named by its parts here
std::expected<void, std::string> approve_launch(const std::string& workspace,
                                                const std::string& name, bool shared,
                                                const std::string& fingerprint) {
  auto text = read_launch_text({workspace, name, shared});
  if (!text) {
    return std::unexpected(text.error());
  }
  // The text hashed here is the one recorded below. Reading the file again for the record could
  // store bytes that the fingerprint was never checked against.
  const std::string current = text->value_or("");
  if ((*text ? launch_fingerprint(current) : "") != fingerprint) {
    return std::unexpected(std::string(kChangedOnDisk));
  }
  return remember_approved(workspace, name, shared, current);
}

std::expected<std::vector<LaunchFilePin>, std::string> pin_launch_files(
    const std::string& workspace, const std::string& name,
    const std::vector<std::string>& approve) {
  std::vector<LaunchFilePin> pins;
  // The order is fixed, local then shared, and does not depend on which scope the user picked. A
  // pin is added for a missing file too, with `sha256` unset, so that one appearing before the
  // launcher starts can be noticed.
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
      // A missing record compares unequal to the text, so a file never approved is refused just
      // like a changed one.
      if (!pin.approve && approved_text(workspace, name, scope) != **text) {
        return std::unexpected(std::string(kNeedsReview));
      }
      pin.sha256 = fingerprint;
      pin.text = std::move(**text);
    }
    pins.push_back(std::move(pin));
  }
  // Parsed from the pinned texts, not from a second read of the files, so the other reads are
  // worked out from the very bytes that were pinned.
  std::vector<LaunchConfig> configs;
  for (const LaunchFilePin& pin : pins) {
    if (pin.text) {
      configs.push_back(parse_launch_file(*pin.text));
    }
  }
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
      if (!pin.approve && recorded_text(read_address(workspace, read.relative)) != *read.content) {
        return std::unexpected(std::string(kNeedsReview));
      }
      pin.sha256 = fingerprint;
      // Moves the content out of `read`, so it has to come after the hash and the comparison with
      // the record.
      pin.text = std::move(read.content);
    }
    pins.push_back(std::move(pin));
  }
  return pins;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a launch still named by its parts here
void record_pinned_approvals(const std::string& workspace, const std::string& name,
                             const std::vector<LaunchFilePin>& pins) {
  for (const LaunchFilePin& pin : pins) {
    // Pins that already matched their record need no new one, and a pin for an absent file has no
    // text to record.
    if (!pin.approve || !pin.sha256) {
      continue;
    }
    // The kind alone does not tell a launch file from another read, since both can be
    // PinKind::file, so the path decides which sort of address the record gets.
    const bool launch_file =
        pin.kind == PinKind::file && pin.path == launch_file_path(workspace, name, pin.shared);
    // Run makes the pins' paths absolute.
    std::error_code ec;
    // Records of other reads are addressed by their path below the workspace, so the pin's full
    // path is turned back into that form; any other spelling would give a record that later
    // lookups miss.
    const std::string relative =
        pin.path.lexically_relative(std::filesystem::absolute(workspace, ec)).string();
    // The script checked these very bytes before the launcher started: what the agent wrote
    // since is not approved with them.
    if (pin.text && platform::sha256_hex(*pin.text) == *pin.sha256) {
      (void)(launch_file ? remember_approved(workspace, name, pin.shared, *pin.text)
                         : record_text(read_address(workspace, relative), *pin.text));
      continue;
    }
    // Only the very text pinned: a file changed since stays unapproved.
    if (launch_file) {
      (void)approve_launch(workspace, name, pin.shared, *pin.sha256);
      continue;
    }
    // Reached for another read whose pin carries no text matching its hash. It is read afresh and
    // recorded only if the hash still agrees; a failed read, a missing file or other content
    // leaves it unapproved.
    const auto now = read_again(workspace, relative, pin.kind == PinKind::listing);
    if (!now) {
      continue;
    }
    if (const std::optional<std::string>& content = *now;
        content && platform::sha256_hex(*content) == *pin.sha256) {
      (void)record_text(read_address(workspace, relative), *content);
    }
  }
}

}  // namespace pondrel
