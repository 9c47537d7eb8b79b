#pragma once

#include <string>

namespace pondrel::platform {

// The commands that mend a container engine on this operating system; CMake picks the file.
struct EngineFixTexts {
  std::string install;       // no engine at all
  std::string start_docker;  // Docker installed, its daemon not running
  std::string join_group;    // no permission to Docker's socket; "{group}" stands for its group
  std::string start_podman;  // Podman installed and not answering
};

EngineFixTexts engine_fix_texts();

}  // namespace pondrel::platform
