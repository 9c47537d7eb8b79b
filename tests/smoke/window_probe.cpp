// pondrel-window-probe: what the real-window tests (window_smoke.mjs) ask of X and AT-SPI, which
// WebDriver does not reach. Each command prints its answer as one line of JSON on standard
// output (exit status 0); a failure is said on standard error (exit status 1), bad usage too
// (exit status 2).
#include <charconv>
#include <cstdio>
#include <exception>
#include <expected>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accessible_tree.h"
#include "json/json.h"
#include "x11_display.h"

namespace pondrel::smoke {
namespace {

// Keep this in step with `known` in run_x11 and the accessible-texts branch in run, which decide
// what is accepted.
constexpr std::string_view usage =
    "Usage: pondrel-window-probe COMMAND [ARGUMENT]...\n"
    "  screen                      the screen's size\n"
    "  windows PID                 the process's mapped top-level windows, with their titles\n"
    "  minimum-size WINDOW         the window's minimum size\n"
    "  press-keys WINDOW KEY...    focuses the window and presses the keys (\"Control+q\")\n"
    "  close-window WINDOW         asks the window to close, as its close button does\n"
    "  accessible-texts PID TITLE  the accessible names inside the process's window TITLE\n";

// Carries no detail, since main answers every such error with the same usage text.
struct UsageError {};

// Takes the whole text as one decimal number or refuses it. "12x" and "0x1a" leave characters
// unread, and an empty or out-of-range number is an error, so window ids have to be given in
// decimal.
template <class T>
std::expected<T, UsageError> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::unexpected(UsageError{});
  }
  return value;
}

Json size_json(const Size& size) {
  return Json{{"width", size.width}, {"height", size.height}};
}

// The command's answer, a failure's text, or a usage error.
using Answer = std::expected<Json, std::string>;

// Two layers of result: the outer error means bad usage, the inner one a command that was
// understood but failed. Returns therefore wrap a failure in Answer explicitly, which keeps main's
// exit statuses 2 and 1 apart.
std::expected<Answer, UsageError> run_x11(std::string_view command,
                                          std::span<const std::string> args) {
  // Command names and argument counts are checked before the display is opened, so a misspelt
  // command is reported as bad usage even where there is no X server. Numbers are parsed only
  // afterwards.
  const bool known =
      (command == "screen" && args.empty()) ||
      ((command == "windows" || command == "minimum-size" || command == "close-window") &&
       args.size() == 1) ||
      (command == "press-keys" && args.size() >= 2);
  if (!known) {
    return std::unexpected(UsageError{});
  }
  const auto display = X11Display::open();
  if (!display) {
    return Answer(std::unexpected(display.error()));
  }
  if (command == "screen") {
    return Answer(size_json(display->screen_size()));
  }
  if (command == "windows") {
    const auto pid = number<pid_t>(args[0]);
    if (!pid) {
      return std::unexpected(pid.error());
    }
    // Starting from an array makes a process without windows print [] and not null.
    Json windows = Json::array();
    for (const TopLevel& top : display->windows_of(*pid)) {
      windows.push_back(Json{{"window", top.window},
                             {"title", top.title},
                             {"width", top.width},
                             {"height", top.height}});
    }
    return Answer(std::move(windows));
  }
  // The commands left at this point all take a window id as their first argument.
  const auto window = number<unsigned long>(args[0]);
  if (!window) {
    return std::unexpected(window.error());
  }
  if (command == "minimum-size") {
    const auto size = display->minimum_size(*window);
    return size ? Answer(size_json(*size)) : Answer(std::unexpected(size.error()));
  }
  if (command == "press-keys") {
    const auto pressed = display->press_keys(*window, args.subspan(1));
    // A null answer is still a success: main prints it as null and returns 0.
    return pressed ? Answer(nullptr) : Answer(std::unexpected(pressed.error()));
  }
  // Only close-window can get here, because `known` let nothing else through. A command added
  // there needs its own branch above, or it would close the window.
  display->request_close(*window);
  return Answer(nullptr);
}

std::expected<Answer, UsageError> run(std::span<const std::string> words) {
  if (words.empty()) {
    return std::unexpected(UsageError{});
  }
  const std::string_view command = words.front();
  const auto args = words.subspan(1);
  // Handled apart from the X commands because it goes through AT-SPI and needs no X11Display.
  if (command == "accessible-texts") {
    if (args.size() != 2) {
      return std::unexpected(UsageError{});
    }
    const auto pid = number<pid_t>(args[0]);
    if (!pid) {
      return std::unexpected(pid.error());
    }
    // A window that is not there yet gives an empty list and status 0, so a caller can simply ask
    // again.
    const auto texts = accessible_texts(*pid, args[1]);
    return texts ? Answer(Json(*texts)) : Answer(std::unexpected(texts.error()));
  }
  return run_x11(command, args);
}

}  // namespace
}  // namespace pondrel::smoke

// An exception ends it with a message and status 1, not an abort.
int main(int argc, char** argv) try {
  // Owns the strings that run() and the functions below it see only through spans and views.
  const std::vector<std::string> words(argv + 1, argv + argc);
  const auto answer = pondrel::smoke::run(words);
  // The outer result must be checked first, as *answer exists only when the usage was right; the
  // next check then looks at the command's own outcome.
  if (!answer) {
    std::cerr << pondrel::smoke::usage;
    return 2;
  }
  if (!*answer) {
    std::cerr << "pondrel-window-probe: " << answer->error() << '\n';
    return 1;
  }
  // A title need not be valid UTF-8; a replacement character stands for a bad byte.
  std::cout << answer->value().dump(-1, ' ', false, pondrel::Json::error_handler_t::replace)
            << '\n';
  return 0;
} catch (const std::exception& error) {
  (void)std::fprintf(stderr, "pondrel-window-probe: %s\n", error.what());
  return 1;
} catch (...) {
  // A thrown object of another type offers no text to print, so the status alone reports it.
  return 1;
}
