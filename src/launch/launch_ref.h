#pragma once

#include <string>
#include <string_view>

#include "json/json.h"

namespace pondrel {

// Names one launch: the workspace folder it lives in, its name and its scope (shared, in git;
// local, ignored). Every command and function that acts on a launch takes one.
struct LaunchRef {
  std::string workspace;
  std::string name;
  bool shared = false;
  bool operator==(const LaunchRef&) const = default;
  // Both texts become paths, which the system would cut at a NUL.
  bool holds_nul() const {
    return workspace.find('\0') != std::string::npos || name.find('\0') != std::string::npos;
  }
};

template <>
struct JsonRecord<LaunchRef> {
  static constexpr std::string_view name = "LaunchRef";
  static constexpr auto members = std::make_tuple(json_member("workspace", &LaunchRef::workspace),
                                                  json_member("name", &LaunchRef::name),
                                                  json_member("shared", &LaunchRef::shared));
};

}  // namespace pondrel
