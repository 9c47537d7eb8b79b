#pragma once

#include <span>

#include "dispatch/dispatcher.h"

namespace pondrel {

// Every command the page may call.
std::span<const Command> command_table();

}  // namespace pondrel
