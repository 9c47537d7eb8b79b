#pragma once

#include <string>

#include "json/json.h"

namespace pondrel {

// The page's commands.gen.ts for a command contract (command_contract()): the records as
// interfaces, `Signatures`, the command names, the launch defaults, the option lists, the
// hidden-value rule and the error texts.
std::string render_typescript(const Json& contract);

}  // namespace pondrel
