/*
 * Reads the names in another process's window through AT-SPI, as assistive technology would. The
 * walk goes from the desktop to the applications with the wanted process id, then to their windows
 * with the wanted title, and from there down the whole subtree, parents before children. Names are
 * gathered in one vector that the recursion shares.
 */
#include "accessible_tree.h"

#include <atspi/atspi.h>

#include "shell/gtk/gobject_ptr.h"

namespace pondrel::smoke {

namespace {

using gtk::GObjectPtr;

// AT-SPI's connection for as long as the look lasts.
class AtspiSession {
 public:
  AtspiSession() : ready_(atspi_init() == 0) {}
  AtspiSession(const AtspiSession&) = delete;
  AtspiSession& operator=(const AtspiSession&) = delete;
  ~AtspiSession() {
    // Only a successful atspi_init() is paired with atspi_exit(); copying is deleted so that the
    // exit cannot run twice.
    if (ready_) {
      atspi_exit();
    }
  }
  bool ready() const { return ready_; }

 private:
  bool ready_;
};

std::string name_of(AtspiAccessible* accessible) {
  // The caller owns the returned string. A failed query gives null, which becomes an empty name.
  const gtk::GCharPtr name(atspi_accessible_get_name(accessible, nullptr));
  return name ? name.get() : "";
}

// A GTK label's accessible name is its text.
void collect(AtspiAccessible* accessible, int depth, std::vector<std::string>& texts) {
  texts.push_back(name_of(accessible));
  // The check follows the push, so a node at depth 31 is still listed but its children are not.
  if (depth > 30) {  // a cycle in a broken tree ends here
    return;
  }
  const int count = atspi_accessible_get_child_count(accessible, nullptr);
  // A failed count is -1, which simply skips the loop.
  for (int i = 0; i < count; ++i) {
    auto child = GObjectPtr<AtspiAccessible>::adopt(
        atspi_accessible_get_child_at_index(accessible, i, nullptr));
    if (child) {
      collect(child.get(), depth + 1, texts);
    }
  }
}

}  // namespace

std::expected<std::vector<std::string>, std::string> accessible_texts(pid_t pid,
                                                                      const std::string& window) {
  // Declared before the accessible references, so it is destroyed after them and they are released
  // while AT-SPI is still up.
  const AtspiSession session;
  if (!session.ready()) {
    return std::unexpected("cannot reach the accessibility bus");
  }
  std::vector<std::string> texts;
  auto desktop = GObjectPtr<AtspiAccessible>::adopt(atspi_get_desktop(0));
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
      // There is no early exit: if several windows share the title, the texts of all of them are
      // added.
      if (top && name_of(top.get()) == window) {
        collect(top.get(), 0, texts);
      }
    }
  }
  return texts;
}

}  // namespace pondrel::smoke
