#include "shell/gtk/page_view.h"

#include <utility>

#include "shell/gtk/guarded.h"
#include "shell/gtk/page_scheme.h"

namespace pondrel::gtk {

namespace {

// Developer tools (the inspector) exist in debug builds only.
constexpr bool developer_tools = PONDREL_DEVTOOLS != 0;

// Only the page itself is ever shown: links, form posts and new windows open nothing, and
// nothing is downloaded.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// WebKit's memory-pressure monitor wakes every 5 s in each of its processes (the network and
// web processes read their whole /proc/self/smaps, this one its cgroup's files) to guard a page
// of a few hundred KiB. WebKit reads the switch once, as the context is made; it is taken out
// again at once so that nothing the app starts (an engine probe, the terminal) inherits it. The
// window makes the context before the dispatcher starts its workers, so that no thread of ours
// reads the environment while it changes.
constexpr const char* memory_monitor_switch = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";

GObjectPtr<WebKitWebContext> make_web_context() {
  const bool was_set = g_getenv(memory_monitor_switch) != nullptr;
  if (!was_set) {
    g_setenv(memory_monitor_switch, "1", TRUE);
  }
  auto data =
      GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  if (!was_set) {
    g_unsetenv(memory_monitor_switch);
  }
  return context;
}

// What a local form page never uses, off so the web process neither sets it up nor keeps it.
void leave_out_unused_features(WebKitSettings* settings) {
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_media_capabilities(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
}

}  // namespace

PageView make_page_view(bool automation) {
  auto context = make_web_context();
  register_page_scheme(context.get());
  // One local page and no navigation: no memory cache or back-forward cache to fill.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
  }
  auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), developer_tools ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  leave_out_unused_features(settings.get());
  // A form page needs no GPU compositing; without it the web process starts no GL (on machines
  // without a GPU, Mesa's software GL and LLVM: some 25 MiB and a slower start).
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Floating until the window takes it.
  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                              "user-content-manager", content.get(), "settings", settings.get(),
                              "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  g_signal_connect(view, "decide-policy", G_CALLBACK(guarded<on_decide_policy>), nullptr);
  return PageView{std::move(context), std::move(content), view};
}

}  // namespace pondrel::gtk
