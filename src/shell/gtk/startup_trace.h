#pragma once

namespace pondrel::gtk {

// With PONDREL_TRACE_STARTUP set (not empty, not "0"), prints "pondrel-trace EVENT MICROSECONDS"
// lines on standard error, the time since the Unix epoch, so a start-up benchmark can compare them
// with the moment it started the process. Prints nothing otherwise.
void trace_startup(const char* event);

// Marks the first message from the page, once.
void trace_first_page_message();

// Marks the page's first window title, once: it sets one when start-up has loaded a launch.
void trace_editor_ready();

}  // namespace pondrel::gtk
