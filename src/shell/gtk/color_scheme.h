#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>

namespace pondrel::gtk {

// Follows the desktop's light or dark preference where it publishes one through the settings
// portal (org.freedesktop.appearance color-scheme): read at start, then on every change, into
// GTK's gtk-application-prefer-dark-theme, which the page sees as prefers-color-scheme.
// Asynchronous; without a session bus it does nothing.
// With `content`, the desktop's accent colour (org.freedesktop.appearance accent-color) is
// followed too, as a style sheet of accent variables for the page where it keeps contrast.
void follow_desktop_color_scheme(WebKitUserContentManager* content);

// The prefer-dark value for a portal color-scheme: 1 dark, 2 light, anything else (0, no
// preference) keeps what GTK had at start.
bool prefer_dark_for(std::uint32_t color_scheme, bool at_start);

}  // namespace pondrel::gtk
