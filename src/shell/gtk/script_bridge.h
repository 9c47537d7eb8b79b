#pragma once

#include <webkit2/webkit2.h>

#include "dispatch/dispatcher.h"
#include "shell/page_transport.h"

namespace pondrel::gtk {

// The page's one way in: the script message handler "pondrel" with reply. Every postMessage
// becomes a promise that gets exactly one answer, given on the main thread.
class ScriptBridge {
 public:
  ScriptBridge(Dispatcher& dispatcher, ShellServices& services)
      : dispatcher_(dispatcher), services_(services) {}
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // Registers the handler; the dispatcher must outlive the manager's messages.
  void attach(WebKitUserContentManager* manager);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  Dispatcher& dispatcher_;
  ShellServices& services_;
};

}  // namespace pondrel::gtk
