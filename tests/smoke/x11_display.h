#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The little of X the real-window tests need, behind a header free of Xlib's macros.
namespace pondrel::smoke {

struct TopLevel {
  unsigned long window = 0;
  std::string title;
  int width = 0;
  int height = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

class X11Display {
 public:
  // $DISPLAY's connection, or why there is none.
  static std::expected<X11Display, std::string> open();

  Size screen_size() const;
  // The mapped top-level windows of one process (by _NET_WM_PID), with their titles.
  std::vector<TopLevel> windows_of(pid_t pid) const;
  std::expected<Size, std::string> minimum_size(unsigned long window) const;

  // Focuses the window and presses and releases each key in turn ("Escape", "F5", "q"...;
  // "Control+q" holds Control for it). X delivers them in that order.
  std::expected<void, std::string> press_keys(unsigned long window,
                                              std::span<const std::string> keys) const;
  // What a window manager sends for the close button (WM_DELETE_WINDOW).
  void request_close(unsigned long window) const;

 private:
  struct Closer {
    void operator()(void* display) const;
  };
  explicit X11Display(void* display) : display_(display) {}

  std::unique_ptr<void, Closer> display_;
};

}  // namespace pondrel::smoke
