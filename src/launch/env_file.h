#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "launch/launch_record.h"

namespace pondrel {

// The variables of a .env file, in file order: `KEY=VALUE` or `export KEY=VALUE` lines, values
// bare (a " #" starts a comment), in single quotes (taken as written) or in double quotes (with
// \n, \t, \r, \", \\ and \$ escapes); blank lines and `#` comments are skipped. A key that looks
// like a secret (TOKEN, SECRET, PASSWORD or KEY in it, any case) comes back hidden. The first
// line that is none of these fails the whole file, naming the line.
std::expected<std::vector<EnvVar>, std::string> parse_env_file(std::string_view text);

// A .env file as read: the file itself (every link resolved), whether it lies outside the
// workspace, and its variables.
struct EnvFileRead {
  std::string path;
  bool outside_workspace = false;
  std::vector<EnvVar> variables;
};

template <>
struct JsonRecord<EnvFileRead> {
  static constexpr std::string_view name = "EnvFileRead";
  static constexpr auto members =
      std::make_tuple(json_member("path", &EnvFileRead::path),
                      json_member("outsideWorkspace", &EnvFileRead::outside_workspace),
                      json_member("variables", &EnvFileRead::variables));
};

// The command: the .env file at `path`, as picked by the user. A path in the workspace that
// leads out of it (a link a repository may hold) is refused: a file elsewhere is read only when
// picked by its own path.
std::expected<EnvFileRead, std::string> read_env_file(const std::string& path,
                                                      const std::optional<std::string>& workspace);

}  // namespace pondrel
