#pragma once

#include <string_view>

#include "platform/engine_fixes_os.h"

namespace pondrel::platform {

// The fixes for the distribution that an os-release text names (its ID, else the first of its
// ID_LIKE that is known): the packages of that distribution for both engines.
EngineFixTexts engine_fix_texts_for(std::string_view os_release);

}  // namespace pondrel::platform
