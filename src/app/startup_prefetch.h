#pragma once

#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"

namespace pondrel {

// Works out what the page's start-up asks for while WebKit starts: the engine probe on the
// pool; on the file worker the launcher's version, the registry, the workspace the page opens
// (by the page's own rules), its profiles, its launches and the launch it selects first. Each
// answer serves the page's first equal call, while no write since could have changed it.
void prefetch_startup(Dispatcher& dispatcher, const AppState& state);

}  // namespace pondrel
