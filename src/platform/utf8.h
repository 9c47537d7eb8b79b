#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pondrel::platform {

bool is_valid_utf8(std::string_view bytes);

// Where the first byte that is not part of valid UTF-8 is; none when all of them are.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each invalid sequence (maximal subpart) with U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends of valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Length in bytes of a White_Space character at the start of `text`, or 0.
std::size_t leading_unicode_whitespace_length(std::string_view text);

}  // namespace pondrel::platform
