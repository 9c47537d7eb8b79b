#pragma once

#include <string>

namespace pondrel::platform {

// A failed system call: its errno and the text shown for it.
struct OsError {
  int code = 0;
  std::string text;
};

// The system's description of `error_number` followed by " (os error N)".
std::string os_error_text(int error_number);

// os_error_text of the current errno.
std::string last_os_error_text();

OsError os_error(int error_number);
OsError last_os_error();

}  // namespace pondrel::platform
