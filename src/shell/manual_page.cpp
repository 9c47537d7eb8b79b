/*
 * Turns roff source into sections of styled blocks, one input line at a time. The parse loop drops
 * comment lines, splits request lines into a name and arguments, and feeds the rest to one Reader.
 * Plain lines and font requests both become spans and end in the same text_line, so they fill
 * blocks alike. The Reader remembers the open section and whether the next text is a tag, so the
 * order of lines matters. take() moves the page out and has to be the last call.
 */
#include "shell/manual_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace pondrel {

namespace {

struct Font {
  bool bold = false;
  bool italic = false;
};

constexpr Font kRoman{};
constexpr Font kBold{true, false};
constexpr Font kItalic{false, true};

Font font_of(char letter) {
  switch (letter) {
    case 'B':
      return kBold;
    case 'I':
      return kItalic;
    default:
      return kRoman;
  }
}

// The special characters a manual page spells as \(xx.
std::string_view named_character(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kNamed = {{
      {"em", "\u2014"},
      {"en", "\u2013"},
      {"aq", "'"},
      {"dq", "\""},
      {"lq", "\u201c"},
      {"rq", "\u201d"},
      {"bu", "\u2022"},
      {"co", "\u00a9"},
      {"mu", "\u00d7"},
  }};
  const auto* found =
      std::ranges::find(kNamed, name, &std::pair<std::string_view, std::string_view>::first);
  return found == kNamed.end() ? std::string_view() : found->second;
}

// Merges into the last span when the fonts match and drops empty text, so neighbouring spans
// differ in font and no span is empty. new_block relies on this: a term or text with no spans
// really holds nothing.
void add(std::vector<ManualSpan>& spans, std::string_view text, Font font) {
  if (text.empty()) {
    return;
  }
  if (!spans.empty() && spans.back().bold == font.bold && spans.back().italic == font.italic) {
    spans.back().text += text;
    return;
  }
  spans.push_back(ManualSpan{std::string(text), font.bold, font.italic});
}

// One piece of text with its escapes, starting in `font`; \fP goes back to the font before.
void add_text(std::vector<ManualSpan>& spans, std::string_view text, Font font) {
  Font previous = font;
  std::string plain;
  auto flush = [&] {
    add(spans, plain, font);
    plain.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char escape = text[++i];
    if (escape == 'f' && i + 1 < text.size()) {
      // The text gathered so far belongs to the old font, so it has to be added before `font`
      // changes.
      flush();
      const char letter = text[++i];
      // The font being left becomes the new `previous`, also for \fP itself. In "\fBa\fIb\fPc" the
      // c is bold again, and a second \fP would go back to italic.
      const Font next = letter == 'P' ? previous : font_of(letter);
      previous = font;
      font = next;
    } else if (escape == '(' && i + 2 < text.size()) {
      // An unknown name yields an empty view and so adds nothing, but its two letters are still
      // skipped.
      plain += named_character(text.substr(i + 1, 2));
      i += 2;
    } else if (escape == 'e' || escape == '\\') {
      plain += '\\';
    } else if (escape != '&') {
      // \- is the minus sign, "\ " a space that does not break: the character itself.
      plain += escape;
    }
  }
  flush();
}

// A request's arguments: words, or text in double quotes ("" inside for a quote).
std::vector<std::string> arguments_of(std::string_view rest) {
  // Splits on spaces only. The input "a ""b"" c" d gives two arguments, a "b" c and d. A quoted
  // argument may be empty, and one with no closing quote runs to the end of the line.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') {
      ++i;
    }
    if (i == rest.size()) {
      break;
    }
    std::string word;
    if (rest[i] == '"') {
      for (++i; i < rest.size(); ++i) {
        if (rest[i] == '"') {
          if (i + 1 < rest.size() && rest[i + 1] == '"') {
            word += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        word += rest[i];
      }
    } else {
      while (i < rest.size() && rest[i] != ' ') {
        word += rest[i++];
      }
    }
    out.push_back(std::move(word));
  }
  return out;
}

class Reader {
 public:
  // Appends one line's spans to the last block of the open section, creating the first block when
  // needed. Without a section, or with no spans (a blank line), it returns early and leaves
  // want_term_ set, so the tag is still awaited.
  void text_line(const std::vector<ManualSpan>& spans) {
    if (section_ == nullptr || spans.empty()) {
      return;
    }
    if (section_->blocks.empty()) {
      section_->blocks.emplace_back();
    }
    auto& block = section_->blocks.back();
    auto& target = want_term_ ? block.term : block.text;
    want_term_ = false;
    // Input lines are words apart.
    if (!target.empty()) {
      // The joining space is roman whatever surrounds it, so two bold lines become three spans:
      // bold, roman space, bold.
      add(target, " ", kRoman);
    }
    for (const ManualSpan& span : spans) {
      add(target, span.text, Font{span.bold, span.italic});
    }
  }

  void request(std::string_view name, const std::vector<std::string>& args) {
    if (name == "TH") {
      if (args.size() >= 2) {
        std::string title = args[0];
        // std::tolower needs a value in the unsigned char range, hence the lambda's parameter
        // type. The arguments PONDREL-UI and 1 give "pondrel-ui(1)".
        std::ranges::transform(title, title.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        page_.title = title + "(" + args[1] + ")";
      }
    } else if (name == "SH" || name == "SS") {
      std::vector<ManualSpan> heading;
      std::string words;
      for (const std::string& arg : args) {
        words += (words.empty() ? "" : " ") + arg;
      }
      // The heading is stored as a plain string, so add_text is run for its escapes and the fonts
      // of the resulting spans are then dropped.
      add_text(heading, words, kRoman);
      std::string plain;
      for (const ManualSpan& span : heading) {
        plain += span.text;
      }
      // Growing the vector may move the sections, which would leave an older pointer dangling;
      // section_ is therefore replaced in the same statement that adds one.
      section_ = &page_.sections.emplace_back(ManualSection{plain, {}});
      want_term_ = false;
    } else if (name == "PP" || name == "P" || name == "LP") {
      new_block();
    } else if (name == "TP") {
      new_block();
      want_term_ = true;
    } else if (name == "IP") {
      new_block();
      if (!args.empty()) {
        // The tag comes from the request itself: text_line puts it in the term and clears
        // want_term_, so the following line goes to the block's text.
        want_term_ = true;
        text_line(spans_of(args[0], kRoman));
      }
    } else if ((name == "B" || name == "I") && !args.empty()) {
      std::string words;
      for (const std::string& arg : args) {
        words += (words.empty() ? "" : " ") + arg;
      }
      text_line(spans_of(words, font_of(name[0])));
    } else if (name.size() == 2 &&
               std::string_view("BIR").find(name[0]) != std::string_view::npos &&
               std::string_view("BIR").find(name[1]) != std::string_view::npos &&
               name[0] != name[1]) {
      // The alternating requests: the arguments in the two fonts by turns, with no space.
      std::vector<ManualSpan> spans;
      for (std::size_t i = 0; i < args.size(); ++i) {
        // With name "BR" and the arguments foo and (1), index 0 takes B and index 1 takes R: bold
        // foo directly followed by roman (1).
        add_text(spans, args[i], font_of(name[i % 2]));
      }
      text_line(spans);
    }
  }

  ManualPage take() { return std::move(page_); }

 private:
  static std::vector<ManualSpan> spans_of(std::string_view text, Font font) {
    std::vector<ManualSpan> spans;
    add_text(spans, text, font);
    return spans;
  }

  // Reuses a last block that is still empty, so repeated paragraph requests leave no empty blocks
  // between them. It also cancels a pending tag, which is why .TP and .IP set want_term_ only
  // after this call.
  void new_block() {
    if (section_ != nullptr && (section_->blocks.empty() || !section_->blocks.back().term.empty() ||
                                !section_->blocks.back().text.empty())) {
      section_->blocks.emplace_back();
    }
    want_term_ = false;
  }

  ManualPage page_;
  ManualSection* section_ = nullptr;
  bool want_term_ = false;
};

}  // namespace

ManualPage parse_manual_page(std::string_view roff) {
  Reader reader;
  std::size_t start = 0;
  while (start < roff.size()) {
    std::size_t end = roff.find('\n', start);
    if (end == std::string_view::npos) {
      end = roff.size();
    }
    const std::string_view line = roff.substr(start, end - start);
    // For a last line without a newline this lands one past the size, which ends the loop.
    start = end + 1;
    if (line.starts_with(".\\\"") || line.starts_with("'\\\"")) {
      continue;
    }
    if (line.starts_with('.') || line.starts_with('\'')) {
      const std::string_view request = line.substr(1);
      const std::size_t space = request.find(' ');
      const std::string_view name = request.substr(0, space);
      reader.request(name, space == std::string_view::npos
                               ? std::vector<std::string>()
                               : arguments_of(request.substr(space + 1)));
      continue;
    }
    std::vector<ManualSpan> spans;
    add_text(spans, line, kRoman);
    reader.text_line(spans);
  }
  return reader.take();
}

}  // namespace pondrel
