/*
 * Works out what a run changed in its git work tree by comparing two standings: the HEAD commit,
 * the `git status` listing and the workspace's place in the tree. run_changes_shell gives the
 * terminal script functions that write a standing to a file; parse_standing reads it back, and
 * current_standing asks git directly when there is no usable end record. changes_between merges
 * the files of the commits with the differences in status. run_changes and open_run_change both
 * build on changes_of, the first to list the changes as text, the second to open one listed file.
 */
#include "run/run_changes.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <set>

#include "git/git.h"
#include "platform/desktop_os.h"
#include "platform/fs.h"
#include "platform/utf8.h"
#include "run/launcher_arguments.h"
#include "run/run_history.h"

namespace pondrel {

namespace {

constexpr std::string_view kChangesFolder = "run-changes";
// The printf in run_changes_shell writes this line and parse_standing demands it, so the two must
// change together.
constexpr std::string_view kStandingHeader = "pondrel-standing 1\n";
constexpr std::string_view kStartSuffix = ".start";
constexpr std::string_view kEndSuffix = ".end";
// A standing holds at most git's capped output and a few lines besides.
constexpr std::size_t kMaxStandingBytes = kGitOutputLimit * 2;

// The exit statuses the script's git function gives besides git's own.
constexpr int kTimedOut = 124;          // timeout's
constexpr int kSettingsTooLarge = 125;  // the repository's settings could not be read whole
constexpr int kNoGit = 127;
constexpr int kNotARepository = 128;
constexpr int kCutShort = 141;  // SIGPIPE: head stopped reading

std::string failure_of_git(int status) {
  switch (status) {
    case kTimedOut:
      return "git did not answer within " + std::to_string(kGitTimeLimit.count()) + " seconds";
    case kSettingsTooLarge:
      return "git's settings of the repository are too large to check";
    case kNoGit:
      return "git is not installed";
    default:
      return "git failed with status " + std::to_string(status);
  }
}

// Lowercase hex of a SHA-1 (40) or SHA-256 (64) object name; anything else is not passed on to git
// as a commit.
bool is_hash(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Takes a number from the front of `text`.
std::optional<int> take_number(std::string_view& text) {
  // from_chars skips no blanks, takes a minus sign and fails on overflow. On failure `text` is
  // left as it was; a caller that needs a size must rule out negatives itself.
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// Consumes the word only when it matches, so callers can chain calls with || and stop at the first
// mismatch.
bool take_word(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) {
    return false;
  }
  text.remove_prefix(word.size());
  return true;
}

// `git status --porcelain=v1 -z --no-renames`: "XY path\0" each.
std::map<std::string, std::string, std::less<>> parse_status(std::string_view out, bool& cut) {
  std::map<std::string, std::string, std::less<>> status;
  while (!out.empty()) {
    const std::size_t end = out.find('\0');
    if (end == std::string_view::npos) {
      cut = true;  // the last entry was cut short
      break;
    }
    const std::string_view entry = out.substr(0, end);
    out.remove_prefix(end + 1);
    if (entry.size() > 3 && entry[2] == ' ') {
      status.emplace(entry.substr(3), entry.substr(0, 2));
    }
  }
  return status;
}

// The script and current_standing use the same argument lists, so a recorded start can be compared
// with a standing taken now.
const std::vector<std::string> kPrefixArgs = {"rev-parse", "--show-prefix"};
const std::vector<std::string> kHeadArgs = {"rev-parse", "-q", "--verify", "HEAD"};
// Untracked folders stay one entry: an agent's build output would otherwise fill the list.
const std::vector<std::string> kStatusArgs = {"status",       "--porcelain=v1",
                                              "-z",           "--untracked-files=normal",
                                              "--no-renames", "--ignore-submodules=all"};

std::string shell_words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += ' ';
    text += shell_quote(word);
  }
  return text;
}

// "added" and the like for a `git status` code after the run.
std::string status_kind(std::string_view before, std::string_view after) {
  // An empty code means that git no longer lists the path. It must be handled first, as the tests
  // below index into `after`. An untracked file that vanished was deleted; a tracked one went back
  // to its committed content, which is a change from what stood there before.
  if (after.empty()) {
    return before == "??" ? "deleted" : "modified";
  }
  if (after == "??" || after[0] == 'A') {
    return "added";
  }
  if (after[0] == 'D' || after[1] == 'D') {
    return "deleted";
  }
  return "modified";
}

std::string diff_kind(char letter) {
  switch (letter) {
    case 'A':
      return "added";
    case 'D':
      return "deleted";
    case 'R':
      return "renamed";
    default:
      return "modified";
  }
}

// NUL-separated words of git's -z output.
std::vector<std::string_view> nul_words(std::string_view out) {
  std::vector<std::string_view> words;
  // Empty words between two NULs are kept, so callers that read in pairs stay aligned: a commit
  // without a subject still yields its hash and an empty word. A last word without its NUL is kept
  // too, which is why both positions are clamped to the size.
  while (!out.empty()) {
    const std::size_t end = std::min(out.find('\0'), out.size());
    words.push_back(out.substr(0, end));
    out.remove_prefix(std::min(end + 1, out.size()));
  }
  return words;
}

// Turns a nonzero exit into an error that carries the first line of git's stderr, so callers need
// only look at the output.
std::expected<GitAnswer, std::string> git_ok(const std::string& workspace,
                                             const std::vector<std::string>& args) {
  auto answer = run_git(workspace, args);
  if (!answer) {
    return answer;
  }
  if (answer->exit_code != 0) {
    const std::string err = platform::to_utf8_lossy(answer->err.substr(0, answer->err.find('\n')));
    return std::unexpected("git " + args.front() + " failed: " + err);
  }
  return answer;
}

// The files the commits changed, from the top, by path.
std::expected<std::map<std::string, RunFileChange, std::less<>>, std::string> committed_files(
    const std::string& workspace, const std::string& from, const std::string& to) {
  std::map<std::string, RunFileChange, std::less<>> files;
  // No commit at the start means there is nothing to compare with, so each file in the tree of
  // `to` counts as added.
  if (from.empty()) {
    const auto listed =
        git_ok(workspace, {"ls-tree", "-r", "-z", "--name-only", "--full-tree", to});
    if (!listed) {
      return std::unexpected(listed.error());
    }
    for (const std::string_view path : nul_words(listed->out)) {
      files.emplace(path, RunFileChange{std::string(path), "added", "", false});
    }
    return files;
  }
  const auto diff = git_ok(workspace, {"diff-tree", "-r", "-z", "--name-status", "-M", from, to});
  if (!diff) {
    return std::unexpected(diff.error());
  }
  const auto words = nul_words(diff->out);
  // Records differ in length, so the step depends on the code. "M", "a.c" takes two words; "R100",
  // "a.c", "b.c" takes three and is filed under the new path b.c with a.c as its origin. A record
  // that lacks its path ends the loop.
  for (std::size_t i = 0; i + 1 < words.size();) {
    const std::string_view code = words[i];
    const bool renamed = !code.empty() && (code[0] == 'R' || code[0] == 'C');
    if (renamed && i + 2 < words.size()) {
      const std::string path(words[i + 2]);
      files[path] = RunFileChange{path, code[0] == 'R' ? "renamed" : "added",
                                  code[0] == 'R' ? std::string(words[i + 1]) : "", false};
      i += 3;
      continue;
    }
    const std::string path(words[i + 1]);
    files[path] = RunFileChange{path, diff_kind(code.empty() ? 'M' : code[0]), "", false};
    i += 2;
  }
  return files;
}

// A recorded standing; nullopt when there is none.
std::optional<std::expected<WorkTreeStanding, std::string>> recorded_standing(
    std::string_view id, std::string_view suffix) {
  auto folder = open_run_files_folder(kChangesFolder);
  if (!folder) {
    return std::nullopt;
  }
  const auto text = platform::read_regular_file(
      folder->get(), std::string(id) + std::string(suffix), kMaxStandingBytes);
  // A file that cannot be read counts as no record. The result thus has three outcomes: no record,
  // a record that tells of a failure, and a standing.
  if (!text) {
    return std::nullopt;
  }
  return parse_standing(*text);
}

}  // namespace

// Reads the form that pondrel_standing prints, for example "prefix 0 4", "src/", "head 0 <hash>",
// "status", git's listing, then "exit 0", after the header line. The whole layout is checked
// before git's statuses are looked at, so a truncated record reads as damaged rather than as a git
// failure.
std::expected<WorkTreeStanding, std::string> parse_standing(std::string_view text) {
  const std::string damaged = "The record of the work tree is damaged";
  if (!take_word(text, kStandingHeader) || !take_word(text, "prefix ")) {
    return std::unexpected(damaged);
  }
  const auto prefix_status = take_number(text);
  std::optional<int> prefix_size;
  if (prefix_status && take_word(text, " ")) {
    prefix_size = take_number(text);
  }
  if (!prefix_size || *prefix_size < 0 || !take_word(text, "\n") ||
      text.size() < static_cast<std::size_t>(*prefix_size)) {
    return std::unexpected(damaged);
  }
  WorkTreeStanding standing;
  // Taken by its byte count and not up to a newline, since a folder name may itself contain one.
  standing.prefix = std::string(text.substr(0, static_cast<std::size_t>(*prefix_size)));
  text.remove_prefix(static_cast<std::size_t>(*prefix_size));
  if (!take_word(text, "\nhead ")) {
    return std::unexpected(damaged);
  }
  const auto head_status = take_number(text);
  if (!head_status || !take_word(text, " ")) {
    return std::unexpected(damaged);
  }
  const std::string_view head = text.substr(0, text.find('\n'));
  text.remove_prefix(head.size());
  // Searched from the back, because a path in the listing could contain the same text. With an
  // empty listing the text is "\nstatus\n\nexit 0\n" and the trailer sits at 8, right after the
  // status line; any smaller position would overlap that line.
  const std::size_t trailer = text.rfind("\nexit ");
  if (!take_word(text, "\nstatus\n") || trailer == std::string_view::npos || trailer < 8) {
    return std::unexpected(damaged);
  }
  // `trailer` counted the 8 bytes just taken.
  std::string_view tail = text.substr(trailer - 8 + 6);
  const auto status_status = take_number(tail);
  if (!status_status || tail != "\n") {
    return std::unexpected(damaged);
  }
  const std::string_view status = text.substr(0, trailer - 8);
  // An answer, not a failure: the standing is returned before `work_tree` is set, and
  // changes_between turns that into its reason.
  if (*prefix_status == kNotARepository) {
    return standing;
  }
  if (*prefix_status != 0) {
    return std::unexpected(failure_of_git(*prefix_status));
  }
  standing.work_tree = true;
  // In a repository without commits rev-parse fails and prints nothing; `head` then stays empty,
  // which changes_between reads as "no commit yet".
  if (*head_status == 0 && is_hash(head)) {
    standing.head = std::string(head);
  }
  // A listing ended by SIGPIPE is still usable up to where it stops, so only other nonzero
  // statuses count as failures.
  if (*status_status != 0 && *status_status != kCutShort) {
    return std::unexpected(failure_of_git(*status_status));
  }
  // The script lets one byte more than the limit through, so a size above the limit proves that
  // there was more. parse_status only ever sets `cut`, so a true value from here survives it.
  standing.cut = status.size() > kGitOutputLimit || *status_status == kCutShort;
  standing.status = parse_status(status.substr(0, kGitOutputLimit), standing.cut);
  return standing;
}

// Builds from live git calls what parse_standing builds from a file, with the same treatment of
// status 128 and of a missing HEAD, so changes_between need not know which of the two it was
// given.
std::expected<WorkTreeStanding, std::string> current_standing(const std::string& workspace) {
  const auto prefix = run_git(workspace, kPrefixArgs);
  if (!prefix) {
    return std::unexpected(prefix.error());
  }
  WorkTreeStanding standing;
  if (prefix->exit_code == kNotARepository) {
    return standing;
  }
  if (prefix->exit_code != 0) {
    return std::unexpected(failure_of_git(prefix->exit_code));
  }
  standing.work_tree = true;
  standing.prefix = prefix->out.substr(0, prefix->out.find('\n'));
  const auto head = run_git(workspace, kHeadArgs);
  if (!head) {
    return std::unexpected(head.error());
  }
  if (const std::string hash = head->out.substr(0, head->out.find('\n'));
      head->exit_code == 0 && is_hash(hash)) {
    standing.head = hash;
  }
  const auto status = git_ok(workspace, kStatusArgs);
  if (!status) {
    return std::unexpected(status.error());
  }
  standing.status = parse_status(status->out, standing.cut);
  return standing;
}

std::expected<RunChanges, std::string> changes_between(const std::string& workspace,
                                                       const WorkTreeStanding& start,
                                                       const WorkTreeStanding& end) {
  RunChanges changes;
  if (!start.work_tree) {
    changes.reason = "Not a git work tree";
    return changes;
  }
  if (!end.work_tree) {
    changes.reason = "The workspace is no longer in a git work tree";
    return changes;
  }
  std::map<std::string, RunFileChange, std::less<>> files;
  // Commits matter only when HEAD moved. The range lists what the new HEAD reaches and the old one
  // does not; without an old HEAD it is the whole history of the new one. After a reset to an
  // older commit the range is empty, yet committed_files still compares the two trees.
  if (!end.head.empty() && end.head != start.head) {
    const std::string range = start.head.empty() ? end.head : start.head + ".." + end.head;
    const auto counted = git_ok(workspace, {"rev-list", "--count", range});
    if (!counted) {
      return std::unexpected(counted.error());
    }
    const auto log = git_ok(workspace, {"log", "-z", "--format=%H%x00%s",
                                        "--max-count=" + std::to_string(kListedCommits), range});
    if (!log) {
      return std::unexpected(log.error());
    }
    const auto words = nul_words(log->out);
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
      changes.commits.push_back(RunCommit{std::string(words[i]), std::string(words[i + 1])});
    }
    std::uint32_t total = 0;
    std::from_chars(counted->out.data(), counted->out.data() + counted->out.size(), total);
    // With 57 commits counted and 50 listed this gives 7. The min keeps the result at 0 if the
    // count is smaller than the list, for instance when it could not be parsed.
    changes.more_commits =
        total - std::min(total, static_cast<std::uint32_t>(changes.commits.size()));
    auto committed = committed_files(workspace, start.head, end.head);
    if (!committed) {
      return std::unexpected(committed.error());
    }
    files = std::move(*committed);
  }
  // A path may be listed at one end only, so the union of both listings is walked: a file dirty at
  // the start and absent at the end is a change as well.
  std::set<std::string, std::less<>> paths;
  for (const auto& [path, code] : start.status) {
    paths.insert(path);
  }
  for (const auto& [path, code] : end.status) {
    paths.insert(path);
  }
  for (const std::string& path : paths) {
    const auto before = start.status.find(path);
    const auto after = end.status.find(path);
    const std::string was = before == start.status.end() ? "" : before->second;
    const std::string is = after == end.status.end() ? "" : after->second;
    const auto committed = files.find(path);
    if (committed != files.end()) {
      // Deleted after the commit that changed it.
      if (status_kind(was, is) == "deleted" && !is.empty()) {
        committed->second.kind = "deleted";
      }
      continue;
    }
    // The last field is true when the path has the same code at both ends, such as " M" and " M":
    // status alone cannot show whether the run touched it.
    files.emplace(path, RunFileChange{path, status_kind(was, is), "", !was.empty() && was == is});
  }
  for (auto& [path, change] : files) {
    // Git names paths from the top of the tree. For a workspace at "src/", "src/a.c" becomes "a.c"
    // and "doc/b" is left out, as is an entry for "src/" itself, which would leave an empty path.
    // An origin outside the workspace keeps its path from the top.
    if (!path.starts_with(start.prefix) || path.size() == start.prefix.size()) {
      continue;
    }
    change.path = path.substr(start.prefix.size());
    if (change.from.starts_with(start.prefix)) {
      change.from = change.from.substr(start.prefix.size());
    }
    // Past the limit files are only counted. The map is sorted, so the ones listed are the first
    // by path.
    if (changes.files.size() == kListedFiles) {
      ++changes.more_files;
      continue;
    }
    changes.files.push_back(std::move(change));
  }
  if (start.cut || end.cut) {
    changes.note =
        "The work tree had more changes than git's answer holds; the list is incomplete.";
  }
  return changes;
}

std::expected<std::filesystem::path, std::string> prepare_run_changes() {
  auto folder = open_run_files_folder(kChangesFolder);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const auto history = run_history_path();
  if (!history) {
    return std::unexpected(std::string("No home folder to keep the run history in"));
  }
  // Listed before the history is read: a script writes its files only after its run's start
  // record, so none listed belongs to a run the history does not know yet.
  if (const auto names = platform::list_dir(folder->get()); names && !names->empty()) {
    // If the history cannot be read, nothing is removed: an empty answer would make each record
    // look orphaned.
    if (const auto progress = read_run_progress()) {
      for (const std::string& name : *names) {
        // The first 16 characters of a file name are looked up as the run's id, so the test covers
        // the start and end records and any ".part" left behind.
        if (!progress->contains(std::string_view(name).substr(0, 16))) {
          (void)platform::remove_file(folder->get(), name);
        }
      }
    }
  }
  return history->parent_path() / kChangesFolder;
}

// Returns the text of two bash functions. pondrel_git runs one git command with a time limit,
// capped output and the repository's drivers disabled; pondrel_standing calls it three times and
// writes the record. Both bodies are subshells, so their exits, exports, umask and cd do not reach
// the script around them.
std::string run_changes_shell(std::string_view id, const std::filesystem::path& workspace,
                              const std::filesystem::path& folder) {
  std::string text = "pondrel_git() (\n";
  if (const auto git = safe_git()) {
    // env takes its options before the first assignment.
    std::string env = "env";
    std::string assignments;
    // A variable with a value is set for git; one without is removed from its environment.
    for (const auto& [name, value] : git->environment) {
      if (value) {
        assignments += " " + shell_quote(name + "=" + *value);
      } else {
        env += " -u " + shell_quote(name);
      }
    }
    env += assignments;
    const std::string program = shell_quote(git->program.string()) + shell_words(git->arguments);
    const std::string limit = std::to_string(kGitOutputLimit);
    // One byte more than is kept: a record that holds it was cut.
    const std::string cut = std::to_string(kGitOutputLimit + 1);
    const std::string time = std::to_string(kGitTimeLimit.count());
    // As run_git: every filter and diff driver the settings name is given an empty command, the
    // keys apart from the values; a listing cut short or failed runs nothing.
    text += "  shopt -s lastpipe\n  export LC_ALL=C\n  n=0 total=0 entry= config=()\n";
    // The listing is cut by head at one byte over the limit. lastpipe, set above, runs the loop in
    // this shell and not in a child; otherwise `n`, `total`, `entry` and `config` would be lost
    // when the pipe ends.
    text += "  " + env + " timeout " + time + " " + program + " config --null --get-regexp " +
            shell_quote(git->driver_pattern) + " 2>/dev/null | head -c " + cut + " |\n";
    // Each entry is a key, a newline and the value, ended by NUL. One filter.x.clean key adds two
    // settings, itself made empty and filter.x.required=false, so that git does not fail over the
    // emptied filter. PIPESTATUS is copied straight after the loop because the next command
    // overwrites it.
    text +=
        "    while IFS= read -r -d '' entry; do\n"
        "      total=$((total + ${#entry} + 1))\n"
        "      key=${entry%%$'\\n'*}\n"
        "      config+=(\"GIT_CONFIG_KEY_$n=$key\" \"GIT_CONFIG_VALUE_$n=\")\n"
        "      n=$((n + 1))\n"
        "      case $key in filter.*)\n"
        "        config+=(\"GIT_CONFIG_KEY_$n=${key%.*}.required\" \"GIT_CONFIG_VALUE_$n=false\")\n"
        "        n=$((n + 1)) ;;\n"
        "      esac\n"
        "    done\n"
        "  listed=(\"${PIPESTATUS[@]}\")\n";
    // `read` leaves an unterminated last entry in `entry`, so a non-empty value means that the
    // listing broke off inside a setting. Lengths count bytes under LC_ALL=C, plus one for each
    // NUL. Either sign of a cut stops here, before git runs with only some drivers emptied.
    text += "  { [ -z \"$entry\" ] && [ \"$total\" -le " + limit + " ]; } || exit " +
            std::to_string(kSettingsTooLarge) + "\n";
    // git config answers 1 when no key matches, which is as good as 0 here; other statuses, such
    // as 124 from timeout, are passed on.
    text += "  case ${listed[0]} in 0|1) ;; *) exit \"${listed[0]}\" ;; esac\n";
    text += "  " + env + " GIT_CONFIG_COUNT=$n \"${config[@]}\" timeout " + time + " " + program +
            " \"$@\" 2>/dev/null | head -c " + cut + "\n";
    // The status of the first command in the pipe, not of head, which would hide a git failure
    // behind its own success.
    text += "  exit \"${PIPESTATUS[0]}\"\n";
  } else {
    // Without a git to run, each call answers 127, and the record later reads as "git is not
    // installed".
    text += "  exit " + std::to_string(kNoGit) + "\n";
  }
  text += ")\n";
  // The argument of pondrel_standing becomes the suffix: "start" gives `<id>.start`, the name that
  // recorded_standing looks for. It stays outside the quoted path so that the shell expands it.
  const std::string file = shell_quote((folder / std::string(id)).string()) + ".\"$1\"";
  text += "pondrel_standing() (\n  export LC_ALL=C\n  umask 077\n";
  // If the workspace cannot be entered no record is written, rather than one about another folder.
  text += "  cd -- " + shell_quote(workspace.string()) + " || exit\n";
  text += "  prefix=$(pondrel_git" + shell_words(safe_command_line(kPrefixArgs)) + ")\n";
  // Saved at once, since `$?` holds only the status of the latest command.
  text += "  prefix_status=$?\n";
  text += "  head=$(pondrel_git" + shell_words(safe_command_line(kHeadArgs)) + ")\n";
  text += "  head_status=$?\n";
  text += "  {\n";
  // `${#prefix}` is a byte count because of LC_ALL=C, which is what parse_standing cuts by.
  text +=
      "    printf 'pondrel-standing 1\\nprefix %d %d\\n%s\\nhead %d %s\\nstatus\\n' "
      "\"$prefix_status\" \"${#prefix}\" \"$prefix\" \"$head_status\" \"$head\"\n";
  // Goes straight to the file: the listing contains NULs, which a shell variable cannot hold. That
  // is also why its status can only follow it, in the trailer.
  text += "    pondrel_git" + shell_words(safe_command_line(kStatusArgs)) + "\n";
  text += "    printf '\\nexit %d\\n' \"$?\"\n";
  // Written under another name and then renamed, so a script killed halfway leaves a ".part" file
  // and no half record under the real name.
  text += "  } > " + file + ".part && mv -f -- " + file + ".part " + file + "\n";
  text += ") 2>/dev/null\n";
  return text;
}

namespace {

std::expected<RunEntry, std::string> run_of(const std::string& run_id) {
  if (!is_run_id(run_id)) {
    return std::unexpected("Not a run: " + run_id);
  }
  auto found = find_run(run_id);
  if (!found) {
    return std::unexpected(found.error());
  }
  // The outer result tells whether the history could be searched, the inner one whether the run
  // was in it.
  if (!*found) {
    return std::unexpected(std::string("The run is no longer in the history"));
  }
  return std::move(**found);
}

// What the run changed, paths and subjects as git gave them.
RunChanges changes_of(const RunEntry& entry) {
  RunChanges changes;
  if (entry.state == "refused" || entry.state == "unstarted") {
    changes.reason = "The launcher never started, so it changed nothing.";
    return changes;
  }
  // Problems from here on become the `reason` of the answer and not an error: the run exists, only
  // its changes cannot be told.
  const auto start = recorded_standing(entry.run.id, kStartSuffix);
  if (!start) {
    changes.reason = entry.state == "running" ? "The run has not started its launcher yet."
                                              : "No record of the run's start";
    return changes;
  }
  if (!*start) {
    changes.reason = "When the run started, " + start->error() + ", so its changes are unknown.";
    return changes;
  }
  std::string note;
  std::optional<std::expected<WorkTreeStanding, std::string>> end;
  if (entry.state == "running") {
    note = "Still running: what changed so far.";
  } else {
    end = recorded_standing(entry.run.id, kEndSuffix);
    if (!end) {
      note = "The run's end was not recorded: what changed from its start until now.";
    } else if (!*end) {
      note = "When the run ended, " + end->error() + ": what changed from its start until now.";
    }
  }
  // A running run, a missing end record and a failed one all fall back to the work tree as it is
  // now. Edits made after the run then count too, which the note tells the reader.
  if (!end || !*end) {
    end = current_standing(entry.run.workspace);
  }
  if (!*end) {
    changes.reason = end->error() + "; install git or try again.";
    return changes;
  }
  auto between = changes_between(entry.run.workspace, **start, **end);
  if (!between) {
    changes.reason = between.error();
    return changes;
  }
  // The note about the end goes first, followed by the one about an incomplete list if
  // changes_between left one.
  if (!note.empty()) {
    between->note = between->note.empty() ? note : note + " " + between->note;
  }
  return std::move(*between);
}

// Refuses absolute paths and "." or ".." parts. A trailing slash gives an empty last part, so
// "src/" is refused as well.
bool is_plain_relative(const std::filesystem::path& path) {
  return !path.empty() && path.is_relative() &&
         std::all_of(path.begin(), path.end(), [](const std::filesystem::path& part) {
           return !part.empty() && part != "." && part != "..";
         });
}

}  // namespace

// Converts to text only at this last step. changes_of keeps git's bytes, which open_run_change
// needs to find the file on disk.
std::expected<RunChanges, std::string> run_changes(const std::string& run_id) {
  const auto entry = run_of(run_id);
  if (!entry) {
    return std::unexpected(entry.error());
  }
  RunChanges changes = changes_of(*entry);
  // Paths and subjects are bytes from git; the page gets text.
  for (RunCommit& commit : changes.commits) {
    commit.subject = platform::to_utf8_lossy(commit.subject);
  }
  for (RunFileChange& file : changes.files) {
    file.path = platform::to_utf8_lossy(file.path);
    file.from = platform::to_utf8_lossy(file.from);
  }
  return changes;
}

std::expected<void, std::string> open_run_change(const std::string& run_id,
                                                 const std::string& path) {
  const std::string refused = path + " is not a path inside the workspace; not opened";
  if (!is_plain_relative(path)) {
    return std::unexpected(refused);
  }
  const auto entry = run_of(run_id);
  if (!entry) {
    return std::unexpected(entry.error());
  }
  // The changes are worked out again, so the path is held against the present list and not against
  // one the caller may still have from earlier. Files beyond the listing limit are not found.
  const RunChanges changes = changes_of(*entry);
  if (!changes.reason.empty()) {
    return std::unexpected(changes.reason);
  }
  // The page has the text of the path; the file is named by git's bytes.
  const auto file = std::find_if(
      changes.files.begin(), changes.files.end(),
      [&](const RunFileChange& change) { return platform::to_utf8_lossy(change.path) == path; });
  if (file == changes.files.end()) {
    return std::unexpected(path + " is not among the files this run changed; not opened");
  }
  const std::filesystem::path relative(file->path);
  // Checked again because this is git's own path and no longer the caller's text. An untracked
  // folder is listed as one entry with a slash at its end, so it stops here.
  if (!is_plain_relative(relative) || file->path.ends_with('/')) {
    return std::unexpected(path + " is not a regular file; not opened");
  }
  const std::string& workspace = entry->run.workspace;
  auto folder = platform::open_dir(workspace);
  if (!folder) {
    return std::unexpected(workspace + ": " + folder.error().text);
  }
  const std::string parent = relative.parent_path().string();
  std::optional<platform::UniqueFd> opened;
  if (!parent.empty()) {
    // The parent is opened beneath the workspace's descriptor, and ELOOP is told apart so that the
    // message can name a symbolic link as the cause.
    auto inner = platform::open_beneath(folder->get(), parent, O_RDONLY | O_DIRECTORY);
    if (!inner) {
      if (inner.error().code == ELOOP) {
        return std::unexpected(path + " is reached through a symbolic link; not opened");
      }
      return std::unexpected(path + ": " + inner.error().text);
    }
    opened = std::move(*inner);
  }
  // A file directly in the workspace has no parent part and is looked up in the workspace folder
  // itself.
  const int dir = opened ? opened->get() : folder->get();
  switch (platform::entry_type(dir, relative.filename().string())) {
    case platform::EntryType::regular:
      break;
    case platform::EntryType::missing:
      return std::unexpected(path + " no longer exists");
    case platform::EntryType::link:
      return std::unexpected(path + " is a symbolic link; not opened");
    default:
      return std::unexpected(path + " is not a regular file; not opened");
  }
  return platform::open_in_text_editor(std::filesystem::path(workspace) / relative);
}

}  // namespace pondrel
