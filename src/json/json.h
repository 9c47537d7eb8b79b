#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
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

// clang-tidy 16 sees a throw in the move of the positions' unordered_map (std's moves do not
// throw; 19 sees none).
struct ParsedJson {  // NOLINT(bugprone-exception-escape)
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
// Offsets in files: the page's numbers are exact up to 2^53.
std::optional<DecodeError> decode_json(const Json& value, std::uint64_t& out,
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

// How a record's member shows in JSON beyond its type.
enum class Presence {
  always,          // written, and required when read
  defaulted,       // written; when read it may be left out and keeps its default
  when_not_empty,  // written only while it holds something; may be left out when read
};

template <class R, class M>
struct JsonMember {
  std::string_view key;
  M R::*member;
  Presence presence = Presence::always;
  // The only texts a text member holds, when they are a fixed set (the page sees a union).
  // Initialized for GCC's missing-field-initializers: most members leave it out.
  std::span<const std::string_view> choices = {};  // NOLINT(readability-redundant-member-init)
};

template <class R, class M>
constexpr JsonMember<R, M> json_member(std::string_view key, M R::*member,
                                       Presence presence = Presence::always) {
  return JsonMember<R, M>{key, member, presence};
}
template <class R, std::size_t N>
constexpr JsonMember<R, std::string> json_member(std::string_view key, std::string R::*member,
                                                 const std::array<std::string_view, N>& choices) {
  return JsonMember<R, std::string>{key, member, Presence::always, choices};
}

// A record's JSON form, once: its name on the page and its members in member order.
// Specialised beside each record; to_json, decode_json and the command contract all walk it.
template <class T>
struct JsonRecord;

template <class T>
concept JsonRecordType = requires {
  { JsonRecord<T>::name } -> std::convertible_to<std::string_view>;
  JsonRecord<T>::members;
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

// The JSON type of a C++ value as the page writes it: string, boolean, number, null, T[],
// `T | null` for an optional, or the record's name.
template <class T>
std::string json_type_name() {
  if constexpr (std::is_void_v<T> || std::is_null_pointer_v<T>) {
    return "null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (detail::IsVector<T>::value) {
    return json_type_name<typename T::value_type>() + "[]";
  } else if constexpr (detail::IsOptional<T>::value) {
    return json_type_name<typename T::value_type>() + " | null";
  } else {
    return std::string(JsonRecord<T>::name);
  }
}

// The records a contract names, each described once in the order first met: its name and its
// members' keys, JSON types, presence and choices.
class JsonRecordList {
 public:
  template <class T>
  void add() {
    if constexpr (detail::IsVector<T>::value || detail::IsOptional<T>::value) {
      add<typename T::value_type>();
    } else if constexpr (JsonRecordType<T>) {
      if (!first_time(JsonRecord<T>::name)) {
        return;
      }
      Json members = Json::array();
      std::apply([&](const auto&... m) { (members.push_back(describe(m)), ...); },
                 JsonRecord<T>::members);
      list_.push_back({{"name", JsonRecord<T>::name}, {"members", std::move(members)}});
      std::apply([&](const auto&... m) { (add_member_type(m), ...); }, JsonRecord<T>::members);
    }
  }
  const Json& json() const { return list_; }

 private:
  template <class R, class M>
  static Json describe(const JsonMember<R, M>& m) {
    Json out = {
        {"key", m.key}, {"type", json_type_name<M>()}, {"presence", presence_name(m.presence)}};
    if (!m.choices.empty()) {
      out["choices"] = Json(std::vector<std::string_view>(m.choices.begin(), m.choices.end()));
    }
    return out;
  }
  template <class R, class M>
  void add_member_type(const JsonMember<R, M>&) {
    add<M>();
  }
  static std::string_view presence_name(Presence presence);
  bool first_time(std::string_view name);

  Json list_ = Json::array();
};

template <JsonRecordType T>
void to_json(Json& out, const T& value) {
  out = Json::object();
  std::apply(
      [&](const auto&... declared) {
        const auto put = [&](const auto& m) {
          const auto& member = value.*m.member;
          using M = std::remove_cvref_t<decltype(member)>;
          if constexpr (detail::IsOptional<M>::value) {
            out[std::string(m.key)] = member ? Json(*member) : Json(nullptr);
          } else {
            if constexpr (requires { member.empty(); }) {
              if (m.presence == Presence::when_not_empty && member.empty()) {
                return;
              }
            }
            out[std::string(m.key)] = member;
          }
        };
        (put(declared), ...);
      },
      JsonRecord<T>::members);
}

template <JsonRecordType T>
std::optional<DecodeError> decode_json(const Json& value, T& out, const std::string& pointer) {
  // A member left out keeps its default, whatever `out` held before.
  out = T{};
  ObjectDecoder decoder(value, "struct " + std::string(JsonRecord<T>::name), pointer);
  std::apply(
      [&](const auto&... m) {
        ((m.presence == Presence::always ? decoder.required(m.key, out.*m.member)
                                         : decoder.optional(m.key, out.*m.member)),
         ...);
      },
      JsonRecord<T>::members);
  return decoder.finish();
}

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
