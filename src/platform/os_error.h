#pragma once

#include <string>

namespace pondrel::platform {

// The system's description of `error_number` followed by " (os error N)".
std::string os_error_text(int error_number);

// os_error_text of the current errno.
std::string last_os_error_text();

}  // namespace pondrel::platform
