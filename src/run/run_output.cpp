/*
 * Turns raw terminal output into styled spans of text with hidden values masked. A state machine
 * takes the bytes one at a time, skips or applies escape sequences, and writes characters into the
 * cells of one line, where carriage returns and cursor moves can overwrite them. A line feed turns
 * the cells into spans; what follows the last one comes back apart as the rest. Masking looks at
 * the finished cells and not at the bytes, so a value broken up by colour changes is still found.
 * The two end offsets tell the caller where a next read may start.
 */
#include "run/run_output.h"

#include <algorithm>
#include <charconv>

#include "launch/launch_diff.h"

namespace pondrel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Outside the palette's 0 to 15, so it cannot be mistaken for a colour.
constexpr std::uint8_t kNoColour = 0xFF;
constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';
// Longest parameter text of a control sequence that is looked at; longer ones are skipped.
constexpr std::size_t kMaxParameters = 64;

// Colours are palette indexes: 0 to 7 the normal ones, 8 to 15 the bright ones.
struct Style {
  std::uint8_t fg = kNoColour;
  std::uint8_t bg = kNoColour;
  bool bold = false;
  bool underline = false;
  bool operator==(const Style&) const = default;
};

// One character of a line; `from` is where its bytes start.
struct Cell {
  char32_t c = ' ';
  Style style;
  std::size_t from = 0;
};

// Takes code points as decode gives them, none above U+10FFFF. For U+00E9 the second branch writes
// 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The UTF-8 character at the start of `bytes`: its code point and length; length 0 when the
// bytes end inside it; U+FFFD of length 1 for a byte that starts no valid character.
std::pair<char32_t, std::size_t> decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 could only start an overlong form of ASCII, so two-byte leads begin at 0xC2.
  // `min` is the smallest code point that needs the length; the check after the loop uses it to
  // refuse longer overlong forms, such as E0 80 80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) {
      return {kReplacement, 0};
    }
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      return {kReplacement, 1};
    }
    // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (next & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return {kReplacement, 1};
  }
  return {c, length};
}

// Numbers between ';' or ':', where an empty or unreadable one is 0: "1;31" gives 1 and 31, "1;"
// gives 1 and 0, and an empty text a single 0. The result thus has at least one value, which
// control_sequence relies on when it takes the front.
std::vector<unsigned> parameters(std::string_view text) {
  std::vector<unsigned> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(";:", start), text.size());
    unsigned value = 0;
    (void)std::from_chars(text.data() + start, text.data() + end, value);
    values.push_back(value);
    start = end + 1;
  }
  return values;
}

// Applies the codes from left to right on top of the style so far: "1;31" adds bold and sets
// colour 1, and 91 gives 91 - 90 + 8 = 9. An empty text reads as 0 and resets the style. Codes
// without a branch here change nothing.
void apply_sgr(Style& style, std::string_view text) {
  const std::vector<unsigned> values = parameters(text);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const unsigned n = values[i];
    if (n == 0) {
      style = Style{};
    } else if (n == 1) {
      style.bold = true;
    } else if (n == 22) {
      style.bold = false;
    } else if (n == 4) {
      style.underline = true;
    } else if (n == 24) {
      style.underline = false;
    } else if (n >= 30 && n <= 37) {
      style.fg = static_cast<std::uint8_t>(n - 30);
    } else if (n >= 90 && n <= 97) {
      style.fg = static_cast<std::uint8_t>(n - 90 + 8);
    } else if (n == 39) {
      style.fg = kNoColour;
    } else if (n >= 40 && n <= 47) {
      style.bg = static_cast<std::uint8_t>(n - 40);
    } else if (n >= 100 && n <= 107) {
      style.bg = static_cast<std::uint8_t>(n - 100 + 8);
    } else if (n == 49) {
      style.bg = kNoColour;
    } else if ((n == 38 || n == 48) && i + 1 < values.size()) {
      // Of the 256 colours and true colour only the palette's 16 have a name here.
      std::uint8_t& target = n == 38 ? style.fg : style.bg;
      const bool indexed = values[i + 1] == 5 && i + 2 < values.size();
      target = indexed && values[i + 2] < 16 ? static_cast<std::uint8_t>(values[i + 2]) : kNoColour;
      // Steps over the colour's own numbers, lest they be read as codes: "38;5;9" has two more
      // after the 38, "38;2;R;G;B" four.
      i += values[i + 1] == 2 ? std::size_t{4} : std::size_t{2};
    }
  }
}

// Where the next byte stands: plain text, after ESC, after ESC and an intermediate byte, inside
// ESC [ parameters, inside a string such as a window title, or after an ESC within that string,
// which a backslash then ends.
enum class Mode { ground, escape, escape_intermediate, csi, text_string, string_escape };

// Serves one call of run, which moves the finished lines out. It holds a view of the bytes, so
// they must outlive it.
class Renderer {
 public:
  Renderer(std::string_view bytes, const std::vector<std::string>& hidden)
      : bytes_(bytes), budget_(bytes.size()) {
    for (const std::string& value : hidden) {
      // Each line of a value on its own: the output is masked line by line.
      std::size_t start = 0;
      while (start <= value.size()) {
        const std::size_t end = std::min(value.find('\n', start), value.size());
        std::string piece = value.substr(start, end - start);
        if (piece.ends_with('\r')) {
          piece.pop_back();
        }
        // Shorter pieces are not masked. An empty piece must never get in, as
        // hold_back_hidden_start takes size() - 1 of each, so kMinMaskedBytes has to stay at least
        // 1.
        if (piece.size() >= kMinMaskedBytes) {
          hidden_.push_back(std::move(piece));
        }
        start = end + 1;
        if (end == value.size()) {
          break;
        }
      }
    }
    // The longest first, so that a value holding another is masked whole.
    std::ranges::sort(
        hidden_, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  }

  // `final` says that no more bytes will follow. A `continue` inside the switch leaves `i` where
  // it is, so the same byte is looked at again in the new mode.
  RenderedOutput run(bool final) {
    std::size_t i = 0;
    while (i < bytes_.size()) {
      const char byte = bytes_[i];
      switch (mode_) {
        case Mode::ground:
          if (!ground(i, final)) {
            // The bytes end inside a character: the loop stops, and complete_ stays before it so
            // that the next read gets the character whole.
            i = bytes_.size();
            continue;
          }
          break;
        case Mode::escape:
        case Mode::escape_intermediate:
          if (byte == '[' && mode_ == Mode::escape) {
            mode_ = Mode::csi;
            parameters_.clear();
            private_ = false;
          } else if ((byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_') &&
                     mode_ == Mode::escape) {
            mode_ = Mode::text_string;
          } else if (byte >= 0x20 && byte <= 0x2F) {
            mode_ = Mode::escape_intermediate;
          } else if (byte >= 0x30 && byte <= 0x7E) {
            end_sequence(i);
          } else {
            // A control cuts the sequence short and takes effect itself.
            mode_ = Mode::ground;
            continue;
          }
          break;
        case Mode::csi:
          if (byte >= 0x40 && byte <= 0x7E) {
            control_sequence(byte);
            end_sequence(i);
          } else if (byte >= 0x20 && byte <= 0x3F) {
            if (byte >= 0x3C && byte <= 0x3F) {
              // One of < = > ? marks a private sequence, such as ESC [ ? 25 l; it is read to its
              // end and then ignored.
              private_ = true;
            }
            if (parameters_.size() < kMaxParameters) {
              parameters_ += byte;
            }
          } else {
            mode_ = Mode::ground;
            continue;
          }
          break;
        case Mode::text_string:
          if (byte == kBell) {
            end_sequence(i);
          } else if (byte == kEscape) {
            mode_ = Mode::string_escape;
          } else if (static_cast<unsigned char>(byte) < 0x20) {
            mode_ = Mode::ground;
            continue;
          }
          break;
        case Mode::string_escape:
          if (byte == '\\') {
            end_sequence(i);
          } else {
            // The ESC began a new sequence instead of ending the string, so this byte is read as
            // the one after ESC.
            mode_ = Mode::escape;
            continue;
          }
          break;
      }
      ++i;
    }
    RenderedOutput out;
    out.lines = std::move(lines_);
    out.lines_end = lines_end_;
    // Bytes of a sequence or character still open at the end lie after complete_, so a caller
    // starting there reads them again.
    out.rest_end = complete_;
    if (!final) {
      // Must come before emit, as it takes cells away and may move rest_end back.
      hold_back_hidden_start(out.rest_end);
    }
    emit(out.rest);
    return out;
  }

 private:
  // One byte or character outside any sequence; false when the bytes end inside a character.
  bool ground(std::size_t& i, bool final) {
    const char byte = bytes_[i];
    if (byte == kEscape) {
      mode_ = Mode::escape;
      return true;
    }
    if (byte == '\n') {
      emit(lines_);
      // The line feed joins the spans in the current style, and the style carries on into the next
      // line.
      append_span(lines_, "\n", style_);
      cells_.clear();
      cursor_ = 0;
      lines_end_ = i + 1;
      complete_ = i + 1;
      return true;
    }
    if (byte == '\r') {
      // Only the cursor goes back; the cells stay until written over, so "100%", a carriage return
      // and "50%" show as "50%%".
      cursor_ = 0;
    } else if (byte == '\b') {
      // The cursor is unsigned, so the step back stops at the line's start.
      cursor_ -= std::min<std::size_t>(cursor_, 1);
    } else if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
      put(static_cast<char32_t>(byte), i);
    } else if (static_cast<unsigned char>(byte) >= 0x80) {
      auto [c, length] = decode(bytes_.substr(i));
      if (length == 0) {
        if (!final) {
          return false;
        }
        // At the very end a cut-off character becomes one U+FFFD for its remaining bytes.
        c = kReplacement;
        length = bytes_.size() - i;
      }
      // C1 controls, as UTF-8, are controls all the same.
      if (c < 0x80 || c > 0x9F) {
        put(c, i);
      }
      // run adds the last 1 itself.
      i += length - 1;
    }
    // Reached too by controls that have no effect here, such as a bell, so they count as used up.
    complete_ = i + 1;
    return true;
  }

  void end_sequence(std::size_t i) {
    mode_ = Mode::ground;
    complete_ = i + 1;
  }

  void control_sequence(char final_byte) {
    if (private_) {
      return;
    }
    // A missing number reads as 0, which the moves below raise to 1.
    const unsigned n = parameters(parameters_).front();
    switch (final_byte) {
      case 'm':
        apply_sgr(style_, parameters_);
        break;
      case 'K':
        if (n == 0) {
          // Erases from the cursor to the line's end; the min keeps resize from growing the line
          // when the cursor is past it.
          cells_.resize(std::min(cells_.size(), cursor_));
        } else if (n == 1) {
          for (std::size_t k = 0; k < std::min(cells_.size(), cursor_ + 1); ++k) {
            cells_[k].c = ' ';
          }
        } else if (n == 2) {
          // The cursor stays where it was, so the next character is padded out to its column.
          cells_.clear();
        }
        break;
      case 'G':
        // Columns count from 1: G with 5 puts the cursor at index 4.
        cursor_ = std::max(n, 1U) - 1;
        break;
      case 'C':
        // May go past the last cell; nothing is padded until put writes there.
        cursor_ += std::max(n, 1U);
        break;
      case 'D':
        cursor_ -= std::min<std::size_t>(cursor_, std::max(n, 1U));
        break;
      default:
        break;
    }
  }

  void put(char32_t c, std::size_t from) {
    // Cursor moves past the line's end pad it with spaces, as many in all as there are bytes:
    // a few bytes of moves never become a flood of text.
    if (cursor_ > cells_.size()) {
      // With 3 cells, the cursor at 10 and a budget of 4, only 4 of the 7 spaces are added and the
      // character lands at index 7.
      const std::size_t pad = std::min(cursor_ - cells_.size(), budget_);
      budget_ -= pad;
      cells_.resize(cells_.size() + pad, Cell{' ', Style{}, from});
      cursor_ = cells_.size();
    }
    const Cell cell{c, style_, from};
    if (cursor_ < cells_.size()) {
      cells_[cursor_] = cell;
    } else {
      cells_.push_back(cell);
    }
    ++cursor_;
  }

  // The line's text and where each cell's text starts in it.
  std::string line_text(std::vector<std::size_t>& starts) const {
    std::string text;
    starts.clear();
    for (const Cell& cell : cells_) {
      starts.push_back(text.size());
      append_utf8(text, cell.c);
    }
    return text;
  }

  // Unless the bytes are all there, a line ending in the start of a hidden value must not show
  // it: those cells wait for the next read.
  void hold_back_hidden_start(std::size_t& end) {
    std::vector<std::size_t> starts;
    const std::string text = line_text(starts);
    std::size_t held = 0;
    for (const std::string& value : hidden_) {
      // Looks for the longest end of the line that begins a hidden value, but not a whole value,
      // which emit masks. With "secret" hidden, the line "key=sec" holds back 3 bytes.
      for (std::size_t length = std::min(value.size() - 1, text.size()); length > held; --length) {
        if (text.ends_with(std::string_view(value).substr(0, length))) {
          held = length;
          break;
        }
      }
    }
    if (held == 0) {
      return;
    }
    // The cell that contains the first held byte: in "key=sec" that is 7 - 3 = 4, the "s".
    const auto first = static_cast<std::size_t>(
        std::upper_bound(starts.begin(), starts.end(), text.size() - held) - starts.begin() - 1);
    for (std::size_t k = first; k < cells_.size(); ++k) {
      // Overwriting can put later bytes in earlier cells, so the smallest start counts, not just
      // the first cell's.
      end = std::min(end, cells_[k].from);
    }
    cells_.resize(first);
  }

  static void append_span(std::vector<OutputSpan>& spans, std::string_view text,
                          const Style& style) {
    const std::optional<std::uint32_t> fg =
        style.fg == kNoColour ? std::nullopt : std::optional<std::uint32_t>(style.fg);
    const std::optional<std::uint32_t> bg =
        style.bg == kNoColour ? std::nullopt : std::optional<std::uint32_t>(style.bg);
    // Text in the style of the last span joins it, so a span ends only where the style changes.
    if (!spans.empty() && spans.back().fg == fg && spans.back().bg == bg &&
        spans.back().bold == style.bold && spans.back().underline == style.underline) {
      spans.back().text += text;
      return;
    }
    spans.push_back(OutputSpan{std::string(text), fg, bg, style.bold, style.underline});
  }

  // The line's cells as spans, each hidden value in it replaced by kMaskedValue.
  void emit(std::vector<OutputSpan>& spans) const {
    std::vector<std::size_t> starts;
    const std::string text = line_text(starts);
    // For each cell: the end (in text) of a masked value starting there, else 0.
    std::vector<std::size_t> masked_until(cells_.size(), 0);
    std::vector<bool> taken(cells_.size(), false);
    for (const std::string& value : hidden_) {
      for (std::size_t at = text.find(value); at != std::string::npos;
           at = text.find(value, at + 1)) {
        const auto first = static_cast<std::size_t>(
            std::lower_bound(starts.begin(), starts.end(), at) - starts.begin());
        const std::size_t end = at + value.size();
        // A match that does not begin where a cell begins is passed over.
        if (first >= cells_.size() || starts[first] != at) {
          continue;
        }
        bool free = true;
        std::size_t k = first;
        for (; k < cells_.size() && starts[k] < end; ++k) {
          // Longer values come first, so one inside them finds its cells taken: with "abcdefgh"
          // masked, "cdef" is not masked again within it.
          free = free && !taken[k];
        }
        if (!free) {
          continue;
        }
        std::fill(taken.begin() + static_cast<std::ptrdiff_t>(first),
                  taken.begin() + static_cast<std::ptrdiff_t>(k), true);
        masked_until[first] = end;
      }
    }
    std::string piece;
    for (std::size_t k = 0; k < cells_.size();) {
      const Style& style = cells_[k].style;
      if (const std::size_t end = masked_until[k]; end != 0) {
        // One fixed text in the style of the value's first cell stands for the whole value, so its
        // length does not show.
        append_span(spans, kMaskedValue, style);
        ++k;
        while (k < cells_.size() && starts[k] < end) {
          ++k;
        }
        continue;
      }
      piece.clear();
      append_utf8(piece, cells_[k].c);
      append_span(spans, piece, style);
      ++k;
    }
  }

  std::string_view bytes_;
  std::vector<std::string> hidden_;
  Mode mode_ = Mode::ground;
  std::string parameters_;
  bool private_ = false;
  Style style_;
  std::vector<Cell> cells_;
  // May lie beyond cells_.size() after a move; put brings it back into line.
  std::size_t cursor_ = 0;
  // Padding spaces still allowed, shared by all lines of the call.
  std::size_t budget_ = 0;
  std::vector<OutputSpan> lines_;
  // Just after the last line feed, while complete_ is just after the last whole character or
  // sequence; both count from the start of bytes_.
  std::size_t lines_end_ = 0;
  std::size_t complete_ = 0;
};

}  // namespace

// Every call starts with a plain style and an empty line, so nothing carries over from an earlier
// one. Pass `final` as false while more bytes may follow, or the start of a hidden value at the
// end would be shown.
RenderedOutput render_output(std::string_view bytes, const std::vector<std::string>& hidden,
                             bool final) {
  return Renderer(bytes, hidden).run(final);
}

}  // namespace pondrel
