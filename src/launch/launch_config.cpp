/*
 * Turns launch records into JSON objects and back. LaunchConfig goes through the field table with
 * for_each_launch_field in both directions, so writer and reader share their keys, while the small
 * row records spell out their own. Writing leaves out a kept list that is empty, so reading takes
 * kept fields as optional and the others as required.
 */
#include "launch/launch_config.h"

#include <type_traits>
#include <vector>

#include "launch/launch_fields.h"

namespace pondrel {

void to_json(Json& out, const PortMapping& value) {
  out = Json::object();
  out["host"] = value.host;
  out["container"] = value.container;
}

void to_json(Json& out, const VolumeMapping& value) {
  out = Json::object();
  out["source"] = value.source;
  out["dest"] = value.dest;
  out["mode"] = value.mode;
}

void to_json(Json& out, const EnvVar& value) {
  out = Json::object();
  out["key"] = value.key;
  out["value"] = value.value;
  out["hidden"] = value.hidden;
}

void to_json(Json& out, const LaunchConfig& c) {
  out = Json::object();
  for_each_launch_field([&](const auto& field) {
    // The type is tested at compile time because empty() need not exist for every field's type.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(c.*field.member)>,
                                 std::vector<std::string>>) {
      if (field.form == FileForm::kept && (c.*field.member).empty()) {
        // Leaves only the lambda, so this one key is omitted and the loop goes on with the next
        // field.
        return;
      }
    }
    out[std::string(field.json_key)] = c.*field.member;
  });
}

std::optional<DecodeError> decode_json(const Json& value, PortMapping& out,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "struct PortMapping", pointer)
      .required("host", out.host)
      .required("container", out.container)
      .finish();
}

std::optional<DecodeError> decode_json(const Json& value, VolumeMapping& out,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "struct VolumeMapping", pointer)
      .required("source", out.source)
      .required("dest", out.dest)
      .required("mode", out.mode)
      .finish();
}

std::optional<DecodeError> decode_json(const Json& value, EnvVar& out, const std::string& pointer) {
  // An absent `hidden` means false, whatever `out` held before.
  out.hidden = false;
  return ObjectDecoder(value, "struct EnvVar", pointer)
      .required("key", out.key)
      .required("value", out.value)
      .optional("hidden", out.hidden)
      .finish();
}

std::optional<DecodeError> decode_json(const Json& value, LaunchConfig& c,
                                       const std::string& pointer) {
  ObjectDecoder decoder(value, "struct LaunchConfig", pointer);
  // The key may be absent, so lines left in `c` from earlier use must be cleared first or they
  // would pass as part of this record.
  c.unknown_lines.clear();
  for_each_launch_field([&](const auto& field) {
    if (field.form == FileForm::kept) {
      decoder.optional(field.json_key, c.*field.member);
    } else {
      decoder.required(field.json_key, c.*field.member);
    }
  });
  // Problems met in the loop come out here, so the result must be returned.
  return decoder.finish();
}

}  // namespace pondrel
