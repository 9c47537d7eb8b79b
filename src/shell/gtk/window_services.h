#pragma once

#include <gtk/gtk.h>

#include "shell/page_transport.h"

namespace pondrel::gtk {

// The page's services in the real window: native pickers, the window title and the desktop's
// notices. Runs on the main thread; the pickers answer when their dialog closes.
// The application action a run's notice activates, with the run id as its target.
inline constexpr const char* kShowRunAction = "show-run";

class WindowServices final : public ShellServices {
 public:
  explicit WindowServices(GtkWindow* window) : window_(window) {}

  void pick_folder(PickStart start, Reply reply) override;
  void pick_file(FileFilter filter, PickStart start, Reply reply) override;
  void set_title(std::string title, Reply reply) override;
  void notify_run_ended(RunEndedNotice notice, Reply reply) override;

 private:
  GtkWindow* window_;
};

}  // namespace pondrel::gtk
