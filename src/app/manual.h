#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/manual_page.h"

namespace pondrel {

// The manual page this build installs, as roff; compiled in from the page the build writes, so
// that the window shows the installed page's text with no viewer and no file.
std::string_view manual_page_text();

// The command: the manual page, read for the window's Help where the desktop has no viewer.
std::expected<ManualPage, std::string> read_manual();

}  // namespace pondrel
