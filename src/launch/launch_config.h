#pragma once

#include <optional>
#include <string>

#include "json/json.h"
#include "launch/launch_record.h"

namespace pondrel {

void to_json(Json& out, const PortMapping& value);
void to_json(Json& out, const VolumeMapping& value);
void to_json(Json& out, const EnvVar& value);
void to_json(Json& out, const LaunchConfig& value);

// Every LaunchConfig member is required; EnvVar's `hidden` may be absent.
std::optional<DecodeError> decode_json(const Json& value, PortMapping& out,
                                       const std::string& pointer);
std::optional<DecodeError> decode_json(const Json& value, VolumeMapping& out,
                                       const std::string& pointer);
std::optional<DecodeError> decode_json(const Json& value, EnvVar& out, const std::string& pointer);
std::optional<DecodeError> decode_json(const Json& value, LaunchConfig& out,
                                       const std::string& pointer);

}  // namespace pondrel
