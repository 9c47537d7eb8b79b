#include "platform/engine_fixes_os.h"

namespace pondrel::platform {

EngineFixTexts engine_fix_texts() {
  // Docker Desktop owns its socket for the user: starting it is the fix for both.
  return {"brew install --cask docker", "open -a Docker", "open -a Docker", "podman machine start"};
}

}  // namespace pondrel::platform
