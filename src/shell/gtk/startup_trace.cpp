/*
 * Writes start-up marks to standard error, gated by one cached look at the environment. The two
 * milestone functions each keep their own flag, so repeated calls add no second line.
 */
#include "shell/gtk/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pondrel::gtk {

namespace {

bool tracing() {
  // Read at the first call and kept, so later changes to the variable have no effect; "no" or "00"
  // still turns tracing on.
  static const bool enabled = [] {
    const char* value = std::getenv("PONDREL_TRACE_STARTUP");
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
  }();
  return enabled;
}

}  // namespace

void trace_startup(const char* event) {
  if (!tracing()) {
    return;
  }
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  (void)std::fprintf(stderr, "pondrel-trace %s %lld\n", event, static_cast<long long>(now.count()));
  (void)std::fflush(stderr);
}

void trace_editor_ready() {
  static bool seen = false;
  if (!seen) {
    seen = true;
    trace_startup("editor-ready");
  }
}

void trace_first_page_message() {
  static bool seen = false;
  if (!seen) {
    seen = true;
    trace_startup("first-message");
  }
}

}  // namespace pondrel::gtk
