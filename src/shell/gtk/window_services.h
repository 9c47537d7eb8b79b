#pragma once

#include <gtk/gtk.h>

#include "shell/page_transport.h"

namespace pondrel::gtk {

// The page's services in the real window: native pickers and the window title. Runs on the
// main thread; the pickers answer when their dialog closes.
class WindowServices final : public ShellServices {
 public:
  explicit WindowServices(GtkWindow* window) : window_(window) {}

  void pick_folder(PickStart start, Reply reply) override;
  void pick_file(FileFilter filter, PickStart start, Reply reply) override;
  void set_title(std::string title, Reply reply) override;

 private:
  GtkWindow* window_;
};

}  // namespace pondrel::gtk
