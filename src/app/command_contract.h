#pragma once

#include <span>

#include "app/command_table.h"
#include "dispatch/dispatcher.h"
#include "json/json.h"

namespace pondrel {

// Everything the page and the backend must agree on, as one JSON document: every command with
// its arguments and answer type, the records they use, the launch record's fields and defaults,
// the option lists the backend checks, the hidden-value rule and the error texts the page acts
// on. `pondrel-invoke --schema` prints it; the page's commands.gen.ts is rendered from it.
Json command_contract(std::span<const Command> table = command_table());

}  // namespace pondrel
