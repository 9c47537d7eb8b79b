/*
 * Answers requests for the app's URI scheme from files embedded in the program.
 * register_page_scheme connects serve_page_file to a web context, and each request then goes
 * through the URI check, the asset lookup and the inflating, and is finished exactly once, with
 * status 200, 404 or 500. Registration has to come before the page is loaded from that context.
 */
#include "shell/gtk/page_scheme.h"

#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guarded.h"
#include "shell/page_assets.h"

namespace pondrel::gtk {

namespace {

// The body moves to the heap and the GBytes points into it without a copy. The string is deleted
// when the last reference to the bytes goes, which may be after this function returns, while
// WebKit is still reading the stream.
void finish(WebKitURISchemeRequest* request, guint status, const char* reason,
            std::string_view content_type, std::string body) {
  // Taken before the move, after which body's size is unspecified.
  const auto size = static_cast<gint64>(body.size());
  auto* text = new std::string(std::move(body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      text));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const PageAsset* asset = nullptr;
  // The whole URI is checked besides the path, so a known path under another host still gets 404.
  if (uri != nullptr && path != nullptr && is_page_uri(uri)) {
    asset = find_page_asset(embedded_page(), page_asset_path(path));
  }
  if (asset == nullptr) {
    finish(request, 404, "Not Found", "text/plain", "Not found");
    return;
  }
  auto bytes = inflate_page_asset(*asset);
  if (!bytes) {
    finish(request, 500, "Internal Server Error", "text/plain", bytes.error());
    return;
  }
  finish(request, 200, "OK", page_content_type(asset->path), std::move(*bytes));
}

}  // namespace

bool is_page_uri(std::string_view uri) {
  return uri.starts_with(page_uri);
}

void register_page_scheme(WebKitWebContext* context) {
  // Copied into a string because the C calls need a terminating zero, which a string_view does not
  // promise.
  const std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), guarded<serve_page_file>, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace pondrel::gtk
