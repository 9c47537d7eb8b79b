#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pondrel {

// `<state>/pondrel/runs/<id>.log`; nullopt without a state folder or for a bad id.
std::optional<std::filesystem::path> run_log_path(std::string_view id);

}  // namespace pondrel
