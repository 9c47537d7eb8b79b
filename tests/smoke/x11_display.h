#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The little of X the smoke test needs, behind a header free of Xlib's macros.
namespace pondrel::smoke {

struct TopLevel {
  unsigned long window = 0;
  std::string title;
  int width = 0;
  int height = 0;
};

struct MinimumSize {
  int width = 0;
  int height = 0;
};

class X11Display {
 public:
  // Opens $DISPLAY; check open() afterwards.
  X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;
  ~X11Display();

  bool open() const { return display_ != nullptr; }
  int screen_width() const;
  int screen_height() const;

  // The mapped top-level windows of one process (by _NET_WM_PID), with their titles.
  std::vector<TopLevel> windows_of(pid_t pid) const;
  std::optional<MinimumSize> minimum_size(unsigned long window) const;

  // Focuses the window and presses and releases a key ("Escape", "F5", "q"...), with Control
  // held when asked.
  void press_key(unsigned long window, const char* key, bool control = false) const;
  // What a window manager sends for the close button (WM_DELETE_WINDOW).
  void request_close(unsigned long window) const;

 private:
  void* display_ = nullptr;
};

}  // namespace pondrel::smoke
