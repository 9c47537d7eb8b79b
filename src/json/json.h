#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pondrel {

// Members keep their insertion order, so records encode in declaration order.
using Json = nlohmann::ordered_json;

// Where each value of a parsed document ends, by JSON pointer, for error positions.
class JsonPositions {
 public:
  void record(std::string pointer, std::size_t offset) { offsets_[std::move(pointer)] = offset; }
  // " at line L column C" for the value at `pointer`, or "" when unknown.
  std::string describe(const std::string& pointer) const;
  void set_text(std::string_view text) { text_ = text; }

 private:
  std::unordered_map<std::string, std::size_t> offsets_;
  std::string_view text_;
};

struct ParsedJson {
  Json value;
  JsonPositions positions;
};

// Deeper documents are refused: no record nests more than a few levels, and a limit keeps
// parsing, copying and freeing a document cheap and its recursion shallow.
inline constexpr std::size_t max_json_depth = 128;

// Parses one JSON value strictly: a member given twice in one object, a byte-order mark and
// anything but white space after the value are errors, and so is nesting deeper than
// max_json_depth. Messages name line and column.
std::expected<ParsedJson, std::string> parse_json_strict(std::string_view text,
                                                         bool keep_positions = false);

// A failed decoding: the message and the JSON pointer of the offending value.
struct DecodeError {
  std::string message;
  std::string pointer;
};

// Describes a value for type errors, e.g. `string "true"` or `integer `-1``.
std::string describe_json_value(const Json& value);
DecodeError invalid_type(const Json& value, std::string_view expected, std::string pointer);

// Decoders for the primitive argument and member types.
std::optional<DecodeError> decode_json(const Json& value, std::string& out,
                                       const std::string& pointer);
std::optional<DecodeError> decode_json(const Json& value, bool& out, const std::string& pointer);
std::optional<DecodeError> decode_json(const Json& value, std::uint32_t& out,
                                       const std::string& pointer);

std::string json_pointer_append(const std::string& pointer, std::string_view key);

template <class T>
std::optional<DecodeError> decode_json(const Json& value, std::vector<T>& out,
                                       const std::string& pointer) {
  if (!value.is_array()) {
    return invalid_type(value, "a sequence", pointer);
  }
  out.clear();
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    T item{};
    if (auto error = decode_json(value[i], item, pointer + "/" + std::to_string(i))) {
      return error;
    }
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

// Reads the members of one JSON object into fields; the first failure sticks.
// Members not asked for are ignored.
class ObjectDecoder {
 public:
  ObjectDecoder(const Json& value, std::string_view type_name, std::string pointer)
      : value_(value), pointer_(std::move(pointer)) {
    if (!value_.is_object()) {
      error_ = invalid_type(value_, type_name, pointer_);
    }
  }

  template <class T>
  ObjectDecoder& required(std::string_view key, T& out) {
    return member(key, out, true);
  }
  template <class T>
  ObjectDecoder& optional(std::string_view key, T& out) {
    return member(key, out, false);
  }
  std::optional<DecodeError> finish() { return std::move(error_); }

 private:
  template <class T>
  ObjectDecoder& member(std::string_view key, T& out, bool is_required) {
    if (error_) {
      return *this;
    }
    const auto it = value_.find(key);
    if (it == value_.end()) {
      if (is_required) {
        error_ = DecodeError{"missing field `" + std::string(key) + "`", pointer_};
      }
      return *this;
    }
    error_ = decode_json(*it, out, json_pointer_append(pointer_, key));
    return *this;
  }

  const Json& value_;
  std::string pointer_;
  std::optional<DecodeError> error_;
};

// Parses text strictly and decodes it as T; errors carry line and column.
template <class T>
std::expected<T, std::string> decode_json_text(std::string_view text) {
  auto parsed = parse_json_strict(text, true);
  if (!parsed) {
    return std::unexpected(parsed.error());
  }
  T out{};
  if (auto error = decode_json(parsed->value, out, "")) {
    return std::unexpected(error->message + parsed->positions.describe(error->pointer));
  }
  return out;
}

}  // namespace pondrel
