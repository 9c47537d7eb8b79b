/*
 * Checks, repairs and trims UTF-8 held in plain byte strings. Validation and lossy decoding both
 * walk the input through sequence_length, which judges one sequence at a time: the check stops at
 * the first ill-formed one, while the decoder writes a replacement and carries on. Trimming
 * decodes just the character at either end and tests it against the white space set. Nothing is
 * kept between calls, and a trimmed view still points into the caller's bytes.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace pondrel::platform {

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are ill-formed.
// `valid_prefix` receives the length of the maximal subpart when 0 is returned.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& valid_prefix) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
  const std::uint8_t b0 = byte(0);
  valid_prefix = 0;
  if (b0 < 0x80) {
    return 1;
  }
  std::size_t need = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // Four lead bytes narrow the range of the second byte. E0 and F0 raise the minimum to shut out
    // overlong forms, ED lowers the maximum to shut out surrogates (ED A0 80 would be U+D800), and
    // F4 lowers it to stay within U+10FFFF.
    if (b0 == 0xE0)
      lo = 0xA0;
    if (b0 == 0xED)
      hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0)
      lo = 0x90;
    if (b0 == 0xF4)
      hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      // The k bytes before this point were acceptable, so they count as one bad unit: a text
      // ending in E2 82 stops at k = 2.
      valid_prefix = k;
      return 0;
    }
    const std::uint8_t b = byte(k);
    const std::uint8_t min = k == 1 ? lo : std::uint8_t{0x80};
    const std::uint8_t max = k == 1 ? hi : std::uint8_t{0xBF};
    if (b < min || b > max) {
      valid_prefix = k;
      return 0;
    }
  }
  return need + 1;
}

// Checks nothing itself: `len` must be a nonzero result of sequence_length for the same position.
// E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[i + k]));
  };
  switch (len) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  return !first_invalid_utf8(bytes);
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII runs are the common case.
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(bytes, i, prefix);
    if (len == 0) {
      return i;
    }
    i += len;
  }
  return std::nullopt;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = sequence_length(bytes, i, prefix);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // A prefix of 0 means the lead byte itself was rejected; stepping over one byte keeps the
      // loop moving.
      i += prefix == 0 ? 1 : prefix;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

std::size_t leading_unicode_whitespace_length(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  std::size_t prefix = 0;
  const std::size_t len = sequence_length(text, 0, prefix);
  if (len == 0 || !is_white_space(decode_at(text, 0, len))) {
    return 0;
  }
  return len;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (const std::size_t len = leading_unicode_whitespace_length(text)) {
    text.remove_prefix(len);
  }
  // Walk back to the start of the last character; continuation bytes are 10xxxxxx.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // Goes back over at most three bytes, as no sequence is longer than four.
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4) {
      --start;
    }
    const std::string_view last = text.substr(start);
    // The white space must fill the whole tail. A space followed by a stray continuation byte
    // measures 1 against 2, so trimming stops there.
    if (leading_unicode_whitespace_length(last) != last.size()) {
      break;
    }
    text.remove_suffix(last.size());
  }
  return text;
}

}  // namespace pondrel::platform
