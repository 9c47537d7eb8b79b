#pragma once

#include <string>

namespace pondrel::platform {

// The commands that mend a container engine on this operating system; CMake picks the file. An
// install command is empty where the system's packages hold no such engine.
struct EngineFixTexts {
  std::string install_docker;  // no engine at all
  std::string install_podman;
  std::string start_docker;  // Docker installed, its daemon not running
  std::string join_group;    // no permission to Docker's socket; "{group}" stands for its group
  std::string start_podman;  // Podman installed and not answering
};

EngineFixTexts engine_fix_texts();

}  // namespace pondrel::platform
