#pragma once

#include <string>
#include <string_view>

namespace pondrel::platform {

// SHA-256 of `bytes`, as 64 lowercase hex digits (what `sha256sum` prints).
std::string sha256_hex(std::string_view bytes);

// SHA-256 of `bytes` in base64, as a Content-Security-Policy hash source carries it.
std::string sha256_base64(std::string_view bytes);

}  // namespace pondrel::platform
