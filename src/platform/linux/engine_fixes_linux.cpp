#include "platform/engine_fixes_os.h"
#include "platform/process.h"

namespace pondrel::platform {

EngineFixTexts engine_fix_texts() {
  std::string install = "install Docker or Podman from your distribution's packages";
  if (find_program("apt-get")) {
    install = "sudo apt install docker.io";
  } else if (find_program("dnf")) {
    install = "sudo dnf install podman";
  }
  return {install, "sudo systemctl start docker", "sudo usermod -aG {group} $USER",
          "systemctl --user start podman.socket"};
}

}  // namespace pondrel::platform
