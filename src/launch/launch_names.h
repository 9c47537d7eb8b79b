#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pondrel {

// The rules for names that are saved or renamed to, in order: not empty, at most 100 bytes,
// not "." or "..", none of the characters / \ : * ? " ' < > |, no NUL. A name that passes also
// passes check_launch_name_component, so a save or rename checks its name once.
std::expected<void, std::string> validate_launch_name(std::string_view name);

// "Invalid launch name" unless the name is exactly one path component: not empty, not "." or
// "..", and free of "/" and NUL. Every command that takes a name checks this first, so no name
// reaches outside the launch folder.
std::expected<void, std::string> check_launch_name_component(std::string_view name);

}  // namespace pondrel
