#include "accessible_tree.h"

#include <atspi/atspi.h>

#include "shell/gtk/gobject_ptr.h"

namespace pondrel::smoke {

namespace {

using gtk::GObjectPtr;

std::string name_of(AtspiAccessible* accessible) {
  char* name = atspi_accessible_get_name(accessible, nullptr);
  std::string text = name != nullptr ? name : "";
  g_free(name);
  return text;
}

// A GTK label's accessible name is its text.
void collect(AtspiAccessible* accessible, int depth, std::vector<std::string>& texts) {
  texts.push_back(name_of(accessible));
  if (depth > 30) {  // a cycle in a broken tree ends here
    return;
  }
  const int count = atspi_accessible_get_child_count(accessible, nullptr);
  for (int i = 0; i < count; ++i) {
    auto child = GObjectPtr<AtspiAccessible>::adopt(
        atspi_accessible_get_child_at_index(accessible, i, nullptr));
    if (child) {
      collect(child.get(), depth + 1, texts);
    }
  }
}

}  // namespace

std::vector<std::string> accessible_texts(pid_t pid, const std::string& window) {
  static const bool ready = atspi_init() >= 0;
  std::vector<std::string> texts;
  if (!ready) {
    return texts;
  }
  // Nothing runs a main loop here to take the tree's change events: each look starts afresh.
  while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
  }
  auto desktop = GObjectPtr<AtspiAccessible>::adopt(atspi_get_desktop(0));
  atspi_accessible_clear_cache(desktop.get());
  const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (int a = 0; a < apps; ++a) {
    auto app = GObjectPtr<AtspiAccessible>::adopt(
        atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
    if (!app || atspi_accessible_get_process_id(app.get(), nullptr) != static_cast<guint>(pid)) {
      continue;
    }
    const int windows = atspi_accessible_get_child_count(app.get(), nullptr);
    for (int w = 0; w < windows; ++w) {
      auto top = GObjectPtr<AtspiAccessible>::adopt(
          atspi_accessible_get_child_at_index(app.get(), w, nullptr));
      if (top && name_of(top.get()) == window) {
        collect(top.get(), 0, texts);
      }
    }
  }
  return texts;
}

}  // namespace pondrel::smoke
