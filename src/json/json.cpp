/*
 * Parses JSON text strictly into a document, on request with positions for later messages, and
 * decodes basic values into C++ types. parse_json_strict reads the text through a CountingIterator
 * into nlohmann's SAX parser, which reports each event to StrictSax; iterator and builder share
 * one cursor, so the builder knows how far reading has got. StrictSax keeps a stack of the open
 * containers, and a handler that returns false ends the parse with its message in error(). The
 * decode_json overloads here write `out` only on success and otherwise return an error with the
 * value's JSON pointer.
 */
#include "json/json.h"

#include <iterator>
#include <limits>
#include <unordered_set>

namespace pondrel {

namespace {

// A character iterator that publishes how far the parser has read, so SAX events can be
// given positions.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char* begin, std::size_t* cursor)
      : at_(at), begin_(begin), cursor_(cursor) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    // The end iterator carries a null cursor and so publishes nothing.
    if (cursor_ != nullptr) {
      *cursor_ = static_cast<std::size_t>(at_ - begin_);
    }
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only the place in the text counts: the end iterator, with its null cursor, must equal the
  // reading one once the text is used up.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char* begin_ = nullptr;
  std::size_t* cursor_ = nullptr;
};

std::string strip_exception_prefix(std::string message) {
  // "[json.exception.parse_error.101] parse error at ..." reads better without the tag.
  if (!message.empty() && message.front() == '[') {
    if (const auto end = message.find("] "); end != std::string::npos) {
      message.erase(0, end + 2);
    }
  }
  return message;
}

std::string line_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

// Builds the document like nlohmann's own DOM parser, refusing duplicate members.
class StrictSax {
 public:
  StrictSax(Json& root, JsonPositions* positions, const std::size_t* cursor, std::string_view text)
      : root_(root), positions_(positions), cursor_(cursor), text_(text) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return add(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return add(Json(v)); }
  // The SAX interface lets a handler move from the string it is given, which spares a copy; key()
  // does the same.
  bool string(std::string& v) { return add(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return add(Json(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& k) {
    Frame& frame = frames_.back();
    // A set per object: looking members up in the ordered object would take quadratic time.
    if (!frame.keys.insert(k).second) {
      error_ = "duplicate field `" + k + "`" + position_text();
      return false;
    }
    // Moved only now, after the set took its own copy. It waits here until place() stores the
    // value that follows.
    frame.key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // No position is added: nlohmann's syntax errors name their line and column themselves.
    error_ = strip_exception_prefix(ex.what());
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // One container that is still open. `key` and `keys` are used for objects only.
  struct Frame {
    // Points into the parent's storage. That holds because the parent gets no new element until
    // this container is closed, so its storage does not move meanwhile.
    Json* container;
    std::string pointer;
    std::string key;
    std::unordered_set<std::string> keys;
  };

  std::string position_text() const { return line_column(text_, *cursor_); }

  // Places a value in the current container and returns where it landed.
  Json* place(Json&& value, std::string& pointer) {
    // No open container means this is the document's root, whose pointer is the empty string.
    if (frames_.empty()) {
      root_ = std::move(value);
      pointer.clear();
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_array()) {
      // The size before the push is the new element's index: the third element of "/a" gets
      // "/a/2".
      pointer = frame.pointer + "/" + std::to_string(frame.container->size());
      frame.container->push_back(std::move(value));
      return &frame.container->back();
    }
    // Has to come before the key is moved into the object below.
    pointer = json_pointer_append(frame.pointer, frame.key);
    // The key is new (key() checked), so it is appended without a search.
    auto& members = frame.container->get_ref<Json::object_t&>();
    members.emplace_back(std::move(frame.key), std::move(value));
    return &members.back().second;
  }

  bool add(Json&& value) {
    std::string pointer;
    place(std::move(value), pointer);
    // The parser has read the value by now, so the offset marks its end, not its start.
    if (positions_ != nullptr) {
      positions_->record(std::move(pointer), *cursor_);
    }
    return true;
  }

  bool open(Json&& container) {
    // Checked before anything is placed: max_json_depth containers may be open at once, and
    // opening one more ends the parse.
    if (frames_.size() >= max_json_depth) {
      error_ = "nesting too deep: more than " + std::to_string(max_json_depth) + " levels" +
               position_text();
      return false;
    }
    std::string pointer;
    Json* placed = place(std::move(container), pointer);
    // The frame keeps the address place() returned; `container` itself has been moved from.
    frames_.push_back(Frame{placed, std::move(pointer), {}, {}});
    return true;
  }

  bool close() {
    // Recorded at the closing bracket, and before the pop, which destroys the frame that holds the
    // pointer.
    if (positions_ != nullptr) {
      positions_->record(frames_.back().pointer, *cursor_);
    }
    frames_.pop_back();
    return true;
  }

  Json& root_;
  JsonPositions* positions_;
  // Moved on by the CountingIterator during the parse; here it is only read.
  const std::size_t* cursor_;
  std::string_view text_;
  std::vector<Frame> frames_;
  std::string error_;
};

}  // namespace

std::string JsonPositions::describe(const std::string& pointer) const {
  const auto it = offsets_.find(pointer);
  // An unknown pointer, or a parse that kept no positions, gives an empty string, so a caller can
  // append the result to a message either way.
  if (it == offsets_.end()) {
    return "";
  }
  return line_column(text_, it->second);
}

// Escapes the key as JSON Pointer asks, or a slash in a name would read as another level: "/x"
// with the key "a/b~c" gives "/x/a~1b~0c".
std::string json_pointer_append(const std::string& pointer, std::string_view key) {
  std::string out = pointer;
  out += '/';
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::expected<ParsedJson, std::string> parse_json_strict(std::string_view text,
                                                         bool keep_positions) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    // nlohmann skips a byte-order mark silently; JSON text must not start with one.
    return std::unexpected(
        "parse error at line 1, column 1: syntax error while parsing value - unexpected "
        "byte-order mark; expected '[', '{', or a literal");
  }
  ParsedJson parsed;
  std::size_t cursor = 0;
  StrictSax sax(parsed.value, keep_positions ? &parsed.positions : nullptr, &cursor, text);
  const CountingIterator first(text.data(), text.data(), &cursor);
  const CountingIterator last(text.data() + text.size(), text.data(), nullptr);
  // The last argument asks for the whole text to be one value, so anything but whitespace after it
  // is an error. Every handler that returns false has set error() first.
  if (!Json::sax_parse(first, last, &sax, nlohmann::detail::input_format_t::json, true)) {
    return std::unexpected(sax.error());
  }
  // The recorded offsets mean nothing without the text: describe() counts its newlines to find the
  // line.
  parsed.positions.set_text(text);
  return parsed;
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      // dump() adds the quotes and escapes. By default it throws on invalid UTF-8; `replace` puts
      // a substitute character there, so describing a bad value cannot itself fail.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// The number 5 where a string belongs gives "invalid type: integer `5`, expected a string".
DecodeError invalid_type(const Json& value, std::string_view expected, std::string pointer) {
  return DecodeError{
      "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected),
      std::move(pointer)};
}

std::optional<DecodeError> decode_json(const Json& value, std::string& out,
                                       const std::string& pointer) {
  if (!value.is_string()) {
    return invalid_type(value, "a string", pointer);
  }
  out = value.get_ref<const std::string&>();
  return std::nullopt;
}

std::optional<DecodeError> decode_json(const Json& value, bool& out, const std::string& pointer) {
  if (!value.is_boolean()) {
    return invalid_type(value, "a boolean", pointer);
  }
  out = value.get<bool>();
  return std::nullopt;
}

std::optional<DecodeError> decode_json(const Json& value, std::uint32_t& out,
                                       const std::string& pointer) {
  // nlohmann's parser stores numbers without a minus sign as unsigned, so parsed text comes this
  // way; 4294967295 passes and 4294967296 is refused.
  if (value.is_number_unsigned()) {
    const auto v = value.get<Json::number_unsigned_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) {
      return DecodeError{"invalid value: integer `" + value.dump() + "`, expected u32", pointer};
    }
    out = static_cast<std::uint32_t>(v);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    // Values built in code may hold a non-negative number as signed.
    const auto v = value.get<Json::number_integer_t>();
    // The limit is cast to the signed type so that both sides of the comparison have the same
    // sign.
    if (v < 0 ||
        v > static_cast<Json::number_integer_t>(std::numeric_limits<std::uint32_t>::max())) {
      return DecodeError{"invalid value: integer `" + value.dump() + "`, expected u32", pointer};
    }
    out = static_cast<std::uint32_t>(v);
    return std::nullopt;
  }
  // Floating point numbers end here too, even whole ones such as 5.0.
  return invalid_type(value, "u32", pointer);
}

std::optional<DecodeError> decode_json(const Json& value, std::uint64_t& out,
                                       const std::string& pointer) {
  // 9007199254740991: up to here a double holds every integer exactly, so a reader that keeps
  // numbers as doubles, as JavaScript does, sees the same value.
  constexpr std::uint64_t kMaxExact = (std::uint64_t{1} << 53U) - 1;
  // is_number_integer() is true for unsigned numbers as well, so the second test singles out the
  // signed ones.
  if (value.is_number_integer() && !value.is_number_unsigned() &&
      value.get<Json::number_integer_t>() < 0) {
    return DecodeError{"invalid value: integer `" + value.dump() + "`, expected u64", pointer};
  }
  if (!value.is_number_integer()) {
    return invalid_type(value, "u64", pointer);
  }
  const auto v = value.get<Json::number_unsigned_t>();
  if (v > kMaxExact) {
    return DecodeError{"invalid value: integer `" + value.dump() + "`, expected u64", pointer};
  }
  out = v;
  return std::nullopt;
}

std::string_view JsonRecordList::presence_name(Presence presence) {
  switch (presence) {
    case Presence::always:
      return "always";
    case Presence::defaulted:
      return "defaulted";
    case Presence::when_not_empty:
      return "whenNotEmpty";
  }
  // Reached only by a value outside the enumerators; without it the function would end with no
  // return value.
  return "always";
}

// Searches the whole list on each call. Every record in it must have a string "name", as at() and
// get_ref() throw otherwise.
bool JsonRecordList::first_time(std::string_view name) {
  for (const Json& record : list_) {
    if (record.at("name").get_ref<const std::string&>() == name) {
      return false;
    }
  }
  return true;
}

}  // namespace pondrel
