#include "x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>

namespace pondrel::smoke {

namespace {

Display* as_display(void* display) {
  return static_cast<Display*>(display);
}

std::optional<std::string> utf8_property(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &rest,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::string value(reinterpret_cast<char*>(data), count);
  XFree(data);
  return value;
}

std::optional<long> cardinal_property(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                         XA_CARDINAL, &type, &format, &count, &rest, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<long> value;
  if (count > 0) {
    value = *reinterpret_cast<long*>(data);
  }
  XFree(data);
  return value;
}

// The app's windows come and go while they are listed; asking about one that is already gone is
// no fault (the caller sees the request fail), where Xlib's default handler would end the test.
int ignore_vanished_windows(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    return 0;
  }
  (void)std::fprintf(stderr, "X error %d (request %d)\n", error->error_code, error->request_code);
  std::_Exit(1);
}

}  // namespace

X11Display::X11Display() : display_(XOpenDisplay(nullptr)) {
  XSetErrorHandler(ignore_vanished_windows);
}

X11Display::~X11Display() {
  if (display_ != nullptr) {
    XCloseDisplay(as_display(display_));
  }
}

int X11Display::screen_width() const {
  Display* display = as_display(display_);
  return DisplayWidth(display, DefaultScreen(display));
}

int X11Display::screen_height() const {
  Display* display = as_display(display_);
  return DisplayHeight(display, DefaultScreen(display));
}

std::vector<TopLevel> X11Display::windows_of(pid_t pid) const {
  Display* display = as_display(display_);
  std::vector<TopLevel> found;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable ||
        cardinal_property(display, children[i], "_NET_WM_PID") != pid) {
      continue;
    }
    found.push_back({children[i], utf8_property(display, children[i], "_NET_WM_NAME").value_or(""),
                     attributes.width, attributes.height});
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

std::optional<MinimumSize> X11Display::minimum_size(unsigned long window) const {
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(as_display(display_), window, &hints, &supplied) == 0 ||
      (hints.flags & PMinSize) == 0) {
    return std::nullopt;
  }
  return MinimumSize{hints.min_width, hints.min_height};
}

void X11Display::press_key(unsigned long window, const char* key, bool control) const {
  Display* display = as_display(display_);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
  const KeyCode control_code = XKeysymToKeycode(display, XK_Control_L);
  if (control) {
    XTestFakeKeyEvent(display, control_code, True, 0);
  }
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  if (control) {
    XTestFakeKeyEvent(display, control_code, False, 0);
  }
  XFlush(display);
}

void X11Display::request_close(unsigned long window) const {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace pondrel::smoke
