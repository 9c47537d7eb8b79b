/*
 * Turns the text of an os-release file into the shell commands a user can run to get Docker or
 * Podman working. The text is searched for the system's own ID and then its ID_LIKE relatives, and
 * the first name found in a fixed table supplies the install commands. The commands that start a
 * service or join a group do not depend on the distribution, so they are filled in before the
 * lookup and stand even when no name is known.
 */
#include "platform/linux/engine_fixes_linux.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <ranges>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine_fixes_os.h"
#include "platform/fs.h"

namespace pondrel::platform {

namespace {

struct Distribution {
  std::string_view id;
  std::string_view install_docker;
  std::string_view install_podman;
};

// Docker's package is docker.io on Debian's side, moby-engine on Fedora's.
constexpr std::array kDistributions = {
    Distribution{"debian", "sudo apt install docker.io", "sudo apt install podman"},
    Distribution{"ubuntu", "sudo apt install docker.io", "sudo apt install podman"},
    Distribution{"fedora", "sudo dnf install moby-engine", "sudo dnf install podman"},
    Distribution{"arch", "sudo pacman -S docker", "sudo pacman -S podman"},
    Distribution{"suse", "sudo zypper install docker", "sudo zypper install podman"},
    Distribution{"opensuse", "sudo zypper install docker", "sudo zypper install podman"},
    Distribution{"alpine", "sudo apk add docker", "sudo apk add podman"},
};

// A key's value: unquoted, one level of quotes taken off.
std::string os_release_value(std::string_view text, std::string_view key) {
  for (const auto line_range : std::views::split(text, '\n')) {
    const std::string_view line(line_range.begin(), line_range.end());
    // The '=' right after the key keeps a search for ID from stopping at an ID_LIKE line; the size
    // check comes first so that the index stays inside the line.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      std::string_view value = line.substr(key.size() + 1);
      // A lone quote has size 1 and stays as it is, since it cannot be both the opening and the
      // closing one.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return {};
}

}  // namespace

EngineFixTexts engine_fix_texts_for(std::string_view os_release) {
  std::vector<std::string> ids{os_release_value(os_release, "ID")};
  std::istringstream like(os_release_value(os_release, "ID_LIKE"));
  // ID stands first, so it wins over its relatives. With ID=linuxmint and ID_LIKE="ubuntu debian"
  // the list is linuxmint, ubuntu, debian: the first is not in the table, so ubuntu supplies the
  // commands and the loop ends there.
  ids.insert(ids.end(), std::istream_iterator<std::string>(like), {});
  EngineFixTexts fixes{"", "", "sudo systemctl start docker", "sudo usermod -aG {group} $USER",
                       "systemctl --user start podman.socket"};
  for (const auto& id : ids) {
    const auto* known = std::ranges::find(kDistributions, id, &Distribution::id);
    if (known != kDistributions.end()) {
      fixes.install_docker = known->install_docker;
      fixes.install_podman = known->install_podman;
      break;
    }
  }
  return fixes;
}

EngineFixTexts engine_fix_texts() {
  // The standard place first, the fallback the standard names second.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    // A few hundred bytes; the bound keeps an odd system from costing more.
    if (const auto text = read_regular_file(std::filesystem::path(path), std::size_t{64} * 1024)) {
      return engine_fix_texts_for(*text);
    }
  }
  return engine_fix_texts_for("");
}

}  // namespace pondrel::platform
