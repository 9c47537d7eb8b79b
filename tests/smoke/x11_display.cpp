/*
 * Wraps an Xlib connection so that tests can find a process's windows, read their properties and
 * drive them with keys and close messages. The connection starts in open(), which also installs
 * the error handler that the later queries rely on when a window disappears under them.
 * windows_of() supplies the window ids that the other methods take, and its lookups go through one
 * shared property reader. Methods that send input or events finish with XSync, so the server has
 * processed their requests on return, though the receiving program may not have reacted yet.
 */
#include "x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace pondrel::smoke {

namespace {

Display* as_display(void* display) {
  return static_cast<Display*>(display);
}

// Xlib allocates the buffers it returns, so they go back through XFree and not delete. unique_ptr
// skips the deleter on null, which lets a failed call's null result be wrapped unchecked.
struct XFreer {
  void operator()(void* data) const { XFree(data); }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreer>;

struct Property {
  XPtr<unsigned char> data;
  unsigned long count = 0;  // items, each as wide as its format says (32-bit ones as longs)
};

// One property, or none when the window has no such property (or is gone).
std::optional<Property> property(Display* display, Window window, const char* name, Atom type,
                                 long length) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* raw = nullptr;
  // The length counts 32-bit units, whatever the property's own format. Passing False leaves the
  // property in place on the window.
  const int status =
      XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False, type,
                         &actual_type, &format, &count, &rest, &raw);
  // Ownership is taken before the status check, so the early return frees the buffer as well.
  Property found{XPtr<unsigned char>(raw), count};
  if (status != Success || found.data == nullptr) {
    return std::nullopt;
  }
  return found;
}

std::optional<std::string> utf8_property(Display* display, Window window, const char* name) {
  // 1024 units of 32 bits read at most 4096 bytes; a longer text is cut there. In 8-bit format the
  // count is the byte length, so the string needs no terminator.
  const auto found =
      property(display, window, name, XInternAtom(display, "UTF8_STRING", False), 1024);
  if (!found) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(found->data.get()), found->count);
}

std::optional<long> cardinal_property(Display* display, Window window, const char* name) {
  const auto found = property(display, window, name, XA_CARDINAL, 1);
  // A property stored under another type comes back with zero items, so the count is checked
  // before the first one is read.
  if (!found || found->count == 0) {
    return std::nullopt;
  }
  // Xlib hands out 32-bit items as longs, which are 8 bytes wide on 64-bit Linux, so reading
  // through an int pointer would be wrong in general.
  return *reinterpret_cast<const long*>(found->data.get());
}

// The app's windows come and go while they are listed; asking about one that is already gone is
// no fault (the caller sees the request fail), where Xlib's default handler would end the probe.
int ignore_vanished_windows(Display* /*display*/, XErrorEvent* error) {
  // Returning lets the failed Xlib call report its status to the caller. Other errors end the
  // process with _Exit, which runs no destructors or exit handlers that might call Xlib from
  // inside the handler.
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    return 0;
  }
  (void)std::fprintf(stderr, "X error %d (request %d)\n", error->error_code, error->request_code);
  std::_Exit(1);
}

}  // namespace

void X11Display::Closer::operator()(void* display) const {
  XCloseDisplay(static_cast<Display*>(display));
}

std::expected<X11Display, std::string> X11Display::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return std::unexpected("cannot open the display " +
                           std::string(name != nullptr ? name : "(DISPLAY is not set)"));
  }
  // The handler is global to the process, so it covers every connection and not just this one.
  XSetErrorHandler(ignore_vanished_windows);
  return X11Display(display);
}

Size X11Display::screen_size() const {
  Display* display = as_display(display_.get());
  return {DisplayWidth(display, DefaultScreen(display)),
          DisplayHeight(display, DefaultScreen(display))};
}

std::vector<TopLevel> X11Display::windows_of(pid_t pid) const {
  Display* display = as_display(display_.get());
  std::vector<TopLevel> found;
  Window root = 0;
  Window parent = 0;
  Window* raw_children = nullptr;
  unsigned count = 0;
  const Status status =
      XQueryTree(display, DefaultRootWindow(display), &root, &parent, &raw_children, &count);
  // Wrapped before the status check so that each return path frees the list.
  const XPtr<Window> children(raw_children);
  if (status == 0) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    const Window window = children.get()[i];
    XWindowAttributes attributes{};
    // Order matters little for the result but saves requests: unmapped windows are dropped before
    // their properties are read. An empty optional compares unequal to pid, so a window without
    // _NET_WM_PID is skipped too.
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable ||
        cardinal_property(display, window, "_NET_WM_PID") != pid) {
      continue;
    }
    // A missing title becomes an empty string and doesn't hide the window.
    found.push_back({window, utf8_property(display, window, "_NET_WM_NAME").value_or(""),
                     attributes.width, attributes.height});
  }
  return found;
}

std::expected<Size, std::string> X11Display::minimum_size(unsigned long window) const {
  XSizeHints hints{};
  long supplied = 0;
  // The hints can exist without a minimum size. Only the PMinSize flag tells whether min_width and
  // min_height were set.
  if (XGetWMNormalHints(as_display(display_.get()), window, &hints, &supplied) == 0 ||
      (hints.flags & PMinSize) == 0) {
    return std::unexpected("the window " + std::to_string(window) + " has no minimum size");
  }
  return Size{hints.min_width, hints.min_height};
}

std::expected<void, std::string> X11Display::press_keys(unsigned long window,
                                                        std::span<const std::string> keys) const {
  Display* display = as_display(display_.get());
  constexpr std::string_view control_prefix = "Control+";
  struct Press {
    KeyCode code;
    bool control;
  };
  // Every name is checked before any key goes out.
  std::vector<Press> presses;
  presses.reserve(keys.size());
  for (const std::string& key : keys) {
    // "Control+q" gives control = true and the name "q". A bare "Control+" fails the size test, is
    // looked up whole and is reported as an unknown key.
    const bool control = key.starts_with(control_prefix) && key.size() > control_prefix.size();
    const std::string name = control ? key.substr(control_prefix.size()) : key;
    const KeySym symbol = XStringToKeysym(name.c_str());
    // Keycode 0 stands for both an unknown name and a symbol that the current keyboard mapping
    // lacks.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) {
      return std::unexpected("no such key: " + key);
    }
    presses.push_back({code, control});
  }
  // XTest events carry no target window and go where the focus is, so the focus must move first.
  // The window has to be viewable: otherwise the server answers BadMatch, which the error handler
  // treats as fatal.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  const KeyCode control_code = XKeysymToKeycode(display, XK_Control_L);
  for (const Press& press : presses) {
    if (press.control) {
      // Control goes down before the key and up after it, so it is not still held for the next
      // entry.
      XTestFakeKeyEvent(display, control_code, True, 0);
    }
    XTestFakeKeyEvent(display, press.code, True, 0);
    XTestFakeKeyEvent(display, press.code, False, 0);
    if (press.control) {
      XTestFakeKeyEvent(display, control_code, False, 0);
    }
  }
  XSync(display, False);
  return {};
}

void X11Display::request_close(unsigned long window) const {
  Display* display = as_display(display_.get());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  // That client decides whether to close, so the window may still exist when this returns.
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

}  // namespace pondrel::smoke
