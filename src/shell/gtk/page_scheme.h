#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace pondrel::gtk {

// The app's own URI scheme; the page is at page_uri().
inline constexpr std::string_view page_scheme = "pondrel";
inline constexpr const char* page_uri = "pondrel://app/";

// Serves the embedded page under the scheme: a secure context (so the clipboard works after a
// click), the right content type for every file, 404 for everything else.
void register_page_scheme(WebKitWebContext* context);

// True for the URIs the web view may show: the app's page and nothing else.
bool is_page_uri(std::string_view uri);

}  // namespace pondrel::gtk
