#include "shell/gtk/script_bridge.h"

#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guarded.h"
#include "shell/gtk/startup_trace.h"

namespace pondrel::gtk {

namespace {

constexpr const char* handler_name = "pondrel";

void unref_reply(WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_unref(reply);
}
using ReplyPtr = platform::Handle<WebKitScriptMessageReply*, unref_reply>;

// One answer on its way back to the page; it only ever touches WebKit on the main thread.
struct PendingAnswer {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;
  CommandResult result;
};

void deliver(PendingAnswer& answer) {
  if (!answer.result) {
    webkit_script_message_reply_return_error_message(answer.reply.get(),
                                                     answer.result.error().c_str());
    return;
  }
  const std::string json = answer.result->dump(-1, ' ', false, Json::error_handler_t::replace);
  auto value =
      GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(answer.context.get(), json.c_str()));
  if (!value) {
    webkit_script_message_reply_return_error_message(answer.reply.get(),
                                                     "the answer could not be read as JSON");
    return;
  }
  webkit_script_message_reply_return_value(answer.reply.get(), value.get());
}

gboolean deliver_on_main_thread(gpointer data) {
  deliver(*static_cast<PendingAnswer*>(data));
  return G_SOURCE_REMOVE;
}

// Answers on the main thread: at once when called there (sync commands, services), else from
// the main loop (async commands finishing on a worker). The main thread owns the main context
// for the whole life of the window, so a worker never runs the answer itself.
Reply main_thread_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto shared = std::make_shared<PendingAnswer>(
      PendingAnswer{ReplyPtr(webkit_script_message_reply_ref(reply)),
                    GObjectPtr<JSCContext>::ref(context), CommandResult(Json(nullptr))});
  return [shared](CommandResult result) {
    if (!shared->reply) {
      return;  // answered already
    }
    auto* answer =
        new PendingAnswer{std::move(shared->reply), std::move(shared->context), std::move(result)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, guarded<deliver_on_main_thread>, answer,
                               [](gpointer data) { delete static_cast<PendingAnswer*>(data); });
  };
}

}  // namespace

void ScriptBridge::attach(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                         nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(guarded<&ScriptBridge::on_message>), this);
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  trace_first_page_message();
  auto* bridge = static_cast<ScriptBridge*>(self);
  Reply answer = main_thread_reply(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    answer(std::unexpected("malformed message: expected a JSON text"));
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  route_page_message(text ? text.get() : "", bridge->dispatcher_, bridge->services_, answer);
  return TRUE;
}

}  // namespace pondrel::gtk
