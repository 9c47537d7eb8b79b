/*
 * Checks launch names at two levels: a strict one for names about to be created, and a looser one
 * that only keeps a name to a single path component.
 */
#include "launch/launch_names.h"

namespace pondrel {

namespace {

// Counts bytes, not letters: 50 two-byte letters fit, 51 do not.
constexpr std::size_t kMaxNameBytes = 100;

}  // namespace

std::expected<void, std::string> validate_launch_name(std::string_view name) {
  if (name.empty()) {
    return std::unexpected("Launch name cannot be empty");
  }
  if (name.size() > kMaxNameBytes) {
    return std::unexpected("Launch name too long (max 100 characters)");
  }
  if (name == "." || name == "..") {
    return std::unexpected("Invalid launch name");
  }
  // Names the character, so the user knows what to change.
  if (const auto at = name.find_first_of("/\\:*?\"'<>|"); at != std::string_view::npos) {
    // The listed characters are all ASCII, so one byte of a UTF-8 name is the whole character.
    return std::unexpected("Launch name cannot contain \u201c" + std::string(1, name[at]) +
                           "\u201d: none of / \\ : * ? \" ' < > | may be used");
  }
  // Searched apart from the list above, whose literal ends before its NUL.
  if (name.find('\0') != std::string_view::npos) {
    return std::unexpected("Invalid launch name");
  }
  return {};
}

std::expected<void, std::string> check_launch_name_component(std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::unexpected("Invalid launch name");
  }
  return {};
}

}  // namespace pondrel
