/*
 * Compares two texts of a launch file line by line and masks hidden values in a text to be kept.
 * The comparison strips the common first and last lines, aligns what remains, and pairs removed
 * with added lines in rows. Which variables are hidden comes from parsing whole texts with the
 * launch file reader, and single lines are then matched against those keys. Lines are handled as
 * views into the caller's text or a local copy, and become owned strings only in the result.
 */
#include "launch/launch_diff.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>

#include "launch/launch_file_reader.h"

namespace pondrel {

namespace {

// A review lists this many changed lines at most; a longer change is counted, not shown.
constexpr std::size_t kMaxShownLines = 400;
// Lines compared pairwise when finding what changed; past this a changed block is shown whole.
constexpr std::size_t kMaxCompared = 300;

// The views point into `text`, which must outlive them. A final line feed adds no empty line:
// "a\r\nb\n" gives "a" and "b", and an empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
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
  const auto env = env_line_value(line);
  return env && hidden.contains(env->key);
}

// Adds to `keys` without clearing it, so calls for two texts give the union of their hidden
// variables.
void add_hidden_keys(std::set<std::string, std::less<>>& keys, std::string_view text) {
  for (const EnvVar& var : parse_launch_file(text).env) {
    if (var.hidden) {
      keys.insert(var.key);
    }
  }
}

// Removed and added lines of one changed block, paired side by side.
void add_block(std::vector<LineChange>& out, std::span<const std::string_view> removed,
               std::span<const std::string_view> added) {
  // The shorter side runs out first and stays null: three removed lines against one added give
  // three rows, the last two without `after`.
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
  // Bounds the table below to 301 by 301 cells; its counts reach at most 300, which fits 16 bits.
  if (a.size() > kMaxCompared || b.size() > kMaxCompared) {
    add_block(out, a, b);
    return;
  }
  // common[i][j]: the longest common subsequence of a[i..] and b[j..].
  std::vector<std::vector<std::uint16_t>> common(a.size() + 1,
                                                 std::vector<std::uint16_t>(b.size() + 1, 0));
  // Filled from the ends backwards, because each cell needs the ones after it; the extra last row
  // and column stay zero as the base.
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? static_cast<std::uint16_t>(common[i + 1][j + 1] + 1)
                                  : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i;
      ++j;
      continue;
    }
    const std::size_t removed_from = i;
    const std::size_t added_from = j;
    // Gathers everything up to the next line kept on both sides, so that neighbouring removals and
    // additions land in one block.
    while (i < a.size() || j < b.size()) {
      if (i < a.size() && j < b.size() && a[i] == b[j]) {
        break;
      }
      // Steps past the line whose loss keeps the longer common rest; a tie counts as a removal.
      // With a = x, y and b = y, common[1][0] is 1 and common[0][1] is 0, so x is removed and y
      // then matches.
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

std::vector<LineChange> changed_lines(const std::optional<std::string>& before,
                                      std::string_view after, std::size_t* left_out) {
  // Holds the old text for as long as the views in `old_lines` are used. Without an approved text
  // it is empty, so each current line comes out as added.
  const std::string old_text = before.value_or("");
  const std::vector<std::string_view> old_lines = split_lines(old_text);
  const std::vector<std::string_view> new_lines = split_lines(after);
  std::size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head]) {
    ++head;
  }
  std::size_t tail = 0;
  // Subtracting `head` keeps a line from being counted at both ends: for a, a against a, head is 1
  // and tail stays 0, leaving one removed line.
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<LineChange> changes;
  diff_middle(changes, std::span(old_lines).subspan(head, old_lines.size() - head - tail),
              std::span(new_lines).subspan(head, new_lines.size() - head - tail));

  std::set<std::string, std::less<>> hidden;
  if (before) {
    add_hidden_keys(hidden, *before);
  }
  // Keys from both texts count, so a value hidden in only one version is marked in the other too.
  add_hidden_keys(hidden, after);
  const auto is_hidden = [&](const std::optional<std::string>& line) {
    return line && sets_hidden(*line, hidden);
  };
  for (LineChange& change : changes) {
    change.hidden = is_hidden(change.before) || is_hidden(change.after);
  }
  // Counts rows, not single lines: 450 rows report 50 left out and 400 are returned.
  if (left_out) {
    *left_out = changes.size() > kMaxShownLines ? changes.size() - kMaxShownLines : 0;
  }
  if (changes.size() > kMaxShownLines) {
    changes.resize(kMaxShownLines);
  }
  return changes;
}

// Keys are collected from the whole text first, so a line is masked even when only another line
// marks its variable as hidden.
std::string masked_launch_text(std::string_view text) {
  std::set<std::string, std::less<>> hidden;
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
    // A last line without a line feed stays without one.
    if (end < text.size()) {
      out += '\n';
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// Identical texts give false. Only a CR directly before a LF is dropped, so a lone CR within a
// line still counts as a difference. Such texts yield no rows in changed_lines, which strips the
// CR as well.
bool differ_in_line_ends_only(std::string_view a, std::string_view b) {
  const auto without_cr = [](std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
        out += text[i];
      }
    }
    return out;
  };
  return a != b && without_cr(a) == without_cr(b);
}

}  // namespace pondrel
