// pondrel-write-manual-page TEMPLATE OUTPUT: writes the manual page from its template with this
// build's version and release date, the terminal emulators the app tries and the app's keys, so
// that none is kept twice.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/terminal_window.h"
#include "shell/shortcuts.h"

namespace {

int fail(const std::string& message) {
  (void)std::fprintf(stderr, "pondrel-write-manual-page: %s\n", message.c_str());
  return 1;
}

// "a, b and c", dashes as roff's minus sign: they are names to type.
std::string roff_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      out += i + 1 == names.size() ? " and " : ", ";
    }
    for (const char c : names[i]) {
      if (c == '-') {
        out += '\\';
      }
      out += c;
    }
  }
  return out;
}

// One tagged paragraph a key: the keys in bold, then what they do.
std::string roff_keys() {
  std::string out;
  for (const pondrel::Shortcut& shortcut : pondrel::kShortcuts) {
    out += ".TP\n.B " + pondrel::shortcut_keys(shortcut.accelerator) + "\n" +
           std::string(shortcut.title) + ".\n";
  }
  return out;
}

// False unless the template holds the placeholder exactly once: a fact is never left out.
bool replace_once(std::string& text, std::string_view placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  if (at == std::string::npos || text.find(placeholder, at + 1) != std::string::npos) {
    return false;
  }
  text.replace(at, placeholder.size(), value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return fail("usage: pondrel-write-manual-page TEMPLATE OUTPUT");
  }
  const std::filesystem::path template_path = argv[1];
  const std::filesystem::path output_path = argv[2];

  std::ifstream in(template_path, std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  if (!in) {
    return fail("cannot read " + template_path.string());
  }
  std::string page = read.str();

  const std::pair<std::string_view, std::string> facts[] = {
      {"@PONDREL_VERSION@", PONDREL_VERSION},
      {"@PONDREL_RELEASE_DATE@", PONDREL_RELEASE_DATE},
      {"@PONDREL_TERMINALS@", roff_list(pondrel::known_terminal_emulators())},
      {"@PONDREL_KEYS@\n", roff_keys()},
  };
  for (const auto& [placeholder, value] : facts) {
    if (!replace_once(page, placeholder, value)) {
      return fail(template_path.string() + " must hold " + std::string(placeholder) +
                  " exactly once");
    }
  }

  std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::error_code ignored;
    std::filesystem::remove(output_path, ignored);
    return fail("cannot write " + output_path.string());
  }
  return 0;
}
