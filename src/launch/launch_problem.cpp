/*
 * Builds the messages shown when a launch file cannot be loaded or saved, together with the
 * actions offered beside them. The functions for particular failures choose a wording and a set of
 * Help flags, and launch_problem spreads those flags over the separate booleans that go out as
 * JSON. System errors pass through reason_of on the way, which makes them short enough to stand
 * inside a sentence.
 */
#include "launch/launch_problem.h"

#include <cctype>
#include <cerrno>

#include "platform/fs.h"

namespace pondrel {

namespace {

// The system's reason without its number: the number helps nobody reading the window.
std::string reason_of(const platform::OsError& error) {
  // Common codes get fixed words; the rest fall back on the error's own text, trimmed to fit after
  // a colon.
  switch (error.code) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "the file system is read-only";
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EIO:
      return "the disk could not be read or written";
    default: {
      std::string text = error.text;
      // "No such file or directory (os error 2)" becomes "no such file or directory". The last
      // marker is the one cut, and a text without it stays whole.
      if (const auto number = text.rfind(" (os error "); number != std::string::npos) {
        text.erase(number);
      }
      if (!text.empty()) {
        // tolower is undefined for negative values, which a plain char may hold for bytes above
        // 127, hence the cast to unsigned char first.
        text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
      }
      return text;
    }
  }
}

}  // namespace

LaunchProblem launch_problem(std::string text, std::string path, Help help) {
  // Tests one bit of the set: open_in_editor | reload is 5, so 5 & 1 and 5 & 4 are nonzero while 5
  // & 2 is 0, and choose_folder stays false.
  const auto offers = [help](Help one) {
    return (static_cast<unsigned>(help) & static_cast<unsigned>(one)) != 0;
  };
  LaunchProblem problem;
  problem.text = std::move(text);
  problem.path = std::move(path);
  problem.open_in_editor = offers(Help::open_in_editor);
  problem.choose_folder = offers(Help::choose_folder);
  problem.reload = offers(Help::reload);
  return problem;
}

LaunchProblem plain_problem(std::string text) {
  return launch_problem(std::move(text), "", Help::none);
}

LaunchProblem unreadable_launch_file(const std::string& path, const platform::OsError& error) {
  // The size limit has a code of its own, with its own advice, so it is handled before reason_of.
  // An editor is offered here since the user can shorten the file, but not below, where the file
  // must first become readable.
  if (error.code == platform::file_too_large) {
    return launch_problem(path +
                              " is larger than 1 MiB; it is not a launch file, so it is not "
                              "loaded. Shorten it in a text editor, then Reload.",
                          path, Help::open_in_editor | Help::reload);
  }
  return launch_problem(
      path + " cannot be read: " + reason_of(error) + ". Make it readable, then Reload.", path,
      Help::reload);
}

LaunchProblem not_utf8_launch_file(const std::string& path, std::uint32_t line) {
  LaunchProblem problem = launch_problem(
      path + " is not UTF-8 text (line " + std::to_string(line) +
          "), so it is not loaded and nothing is written to it. Save it as UTF-8 in a text "
          "editor, then Reload.",
      path, Help::open_in_editor | Help::reload);
  // launch_problem takes no line, so it is set afterwards; the other problems built here leave it
  // empty.
  problem.line = line;
  return problem;
}

LaunchProblem cut_launch_file(const std::string& path) {
  return launch_problem(path +
                            " was cut short while it was saved in place, so it is not loaded. Its "
                            "first lines are still there: mend it in a text editor, or delete "
                            "it, then Reload.",
                        path, Help::open_in_editor | Help::reload);
}

LaunchProblem overlong_launch_file(const std::string& path, std::size_t max_items) {
  return launch_problem(path + " holds a list of more than " + std::to_string(max_items) +
                            " items, so it is not loaded: this app can neither edit nor run it "
                            "whole. Shorten the list in a text editor, then Reload.",
                        path, Help::open_in_editor | Help::reload);
}

LaunchProblem unsaved_launch(const std::string& folder, const std::string& file,
                             const platform::OsError& error, bool on_disk) {
  const std::string run_uses = on_disk ? " Run uses the file as it is on disk."
                                       : " Run has no file to use until the launch is saved.";
  const Help editor = on_disk ? Help::open_in_editor : Help::none;
  // Another workspace folder is offered just for refusals by permission or a read-only file
  // system. A full disk, for one, takes the default branch, which offers the editor or nothing.
  switch (error.code) {
    case EACCES:
    case EPERM:
    case EROFS:
      // The path follows the help offered: the file when there is one to open in the editor,
      // otherwise the folder that refused the save.
      return launch_problem(
          "The folder " + folder + " is read-only: the launch cannot be saved." + run_uses,
          on_disk ? file : folder, editor | Help::choose_folder);
    default:
      return launch_problem(file + " cannot be saved: " + reason_of(error) + "." + run_uses, file,
                            editor);
  }
}

}  // namespace pondrel
