/*
 * Turns errno values into readable text and into OsError values that keep the number beside it.
 * The variants without an argument read errno themselves, so they must be called right after the
 * failed call, before another one can change it.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace pondrel::platform {

namespace {

// strerror_r comes in two flavours; overloads pick whichever the C library declares.
[[maybe_unused]] const char* pick_message(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
// This flavour may return a fixed string and leave the buffer untouched, so the returned pointer
// is the one to use.
[[maybe_unused]] const char* pick_message(const char* result, const char*) {
  return result;
}

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256] = {};
  const char* message = pick_message(strerror_r(error_number, buffer, sizeof buffer), buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string last_os_error_text() {
  return os_error_text(errno);
}

OsError os_error(int error_number) {
  return OsError{error_number, os_error_text(error_number)};
}

OsError last_os_error() {
  return os_error(errno);
}

}  // namespace pondrel::platform
