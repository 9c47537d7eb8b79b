#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ptr.h"

namespace pondrel::gtk {

// The web view for the embedded page: an ephemeral context of its own, settings for one local
// form page, and no navigation anywhere but the page.
struct PageView {
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  // Floating until the window takes it.
  WebKitWebView* view = nullptr;
};

// `automation`: WebKitWebDriver may drive the view.
PageView make_page_view(bool automation);

}  // namespace pondrel::gtk
