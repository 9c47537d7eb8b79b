#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <tuple>

#include "json/json.h"
#include "launch/launch_fields.h"
#include "launch/launch_record.h"

// The launch record's JSON form: every LaunchConfig member is required but its kept lines;
// EnvVar's `hidden` may be left out.

namespace pondrel {

template <>
struct JsonRecord<PortMapping> {
  static constexpr std::string_view name = "PortMapping";
  static constexpr auto members = std::make_tuple(
      json_member("host", &PortMapping::host), json_member("container", &PortMapping::container));
};

template <>
struct JsonRecord<VolumeMapping> {
  static constexpr std::string_view name = "VolumeMapping";
  static constexpr auto members = std::make_tuple(json_member("source", &VolumeMapping::source),
                                                  json_member("dest", &VolumeMapping::dest),
                                                  json_member("mode", &VolumeMapping::mode));
};

template <>
struct JsonRecord<EnvVar> {
  static constexpr std::string_view name = "EnvVar";
  static constexpr auto members =
      std::make_tuple(json_member("key", &EnvVar::key), json_member("value", &EnvVar::value),
                      json_member("hidden", &EnvVar::hidden, Presence::defaulted));
};

// A variable whose value a launch keeps as a secret: marked hidden, with these members not empty
// (a row without a key is not written, an empty value keeps nothing). The checks warn about it
// in a shared launch, and so does the page, from the contract.
inline constexpr std::array<JsonMember<EnvVar, std::string>, 2> kHiddenValueNeeds = {
    json_member("key", &EnvVar::key), json_member("value", &EnvVar::value)};

inline bool stores_hidden_value(const EnvVar& variable) {
  return variable.hidden &&
         std::ranges::none_of(kHiddenValueNeeds, [&](const JsonMember<EnvVar, std::string>& m) {
           return (variable.*m.member).empty();
         });
}

// A key holding one of these words, in any case, looks like a secret: its value comes in hidden,
// from a .env file and as the user types the key (the page, from the contract).
inline constexpr std::array<std::string_view, 4> kSecretKeyWords = {"TOKEN", "SECRET", "PASSWORD",
                                                                    "KEY"};

inline bool looks_secret(std::string_view key) {
  std::string upper(key);
  std::ranges::transform(upper, upper.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return std::ranges::any_of(kSecretKeyWords, [&](std::string_view word) {
    return upper.find(word) != std::string::npos;
  });
}

// A launch holding a secret is written owner-only.
inline bool holds_hidden_value(const std::vector<EnvVar>& env) {
  return std::ranges::any_of(env, stores_hidden_value);
}

// The field table's JSON keys; the kept lines only while there are some, so records without
// them look as before.
template <>
struct JsonRecord<LaunchConfig> {
  static constexpr std::string_view name = "LaunchConfig";
  static constexpr auto members = std::apply(
      [](const auto&... field) {
        return std::make_tuple(json_member(
            field.json_key, field.member,
            field.form == FileForm::kept ? Presence::when_not_empty : Presence::always)...);
      },
      kLaunchFields);
};

}  // namespace pondrel
