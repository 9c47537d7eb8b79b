#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

// What a screen reader reads of a window: its accessible names and texts, through AT-SPI.
namespace pondrel::smoke {

// The accessible names (a label's is its text) of everything inside the top-level window named
// `window` of the application with process id `pid`; empty when there is no such window yet, an
// error when AT-SPI cannot be reached.
std::expected<std::vector<std::string>, std::string> accessible_texts(pid_t pid,
                                                                      const std::string& window);

}  // namespace pondrel::smoke
