#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_record.h"

namespace pondrel {

// The variables of a .env file, in file order: `KEY=VALUE` or `export KEY=VALUE` lines, values
// bare (a " #" starts a comment), in single quotes (taken as written) or in double quotes (with
// \n, \t, \r, \", \\ and \$ escapes); blank lines and `#` comments are skipped. A key that looks
// like a secret (TOKEN, SECRET, PASSWORD or KEY in it, any case) comes back hidden. The first
// line that is none of these fails the whole file, naming the line.
std::expected<std::vector<EnvVar>, std::string> parse_env_file(std::string_view text);

// The command: the variables of the .env file at `path`.
std::expected<std::vector<EnvVar>, std::string> read_env_file(const std::string& path);

}  // namespace pondrel
