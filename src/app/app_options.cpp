/*
 * Turns the command line into one AppOptions value and supplies the help and version texts.
 * Nothing here prints or opens a window; the caller acts on the returned action.
 */
#include "app/app_options.h"

namespace pondrel {

AppOptions parse_app_options(const std::vector<std::string>& args) {
  AppOptions result;
  bool options_ended = false;
  for (const std::string& arg : args) {
    // Options count after a folder too, until "--": `proj --help` is help, while `-- -x` gives the
    // workspace "-x". A lone "-" is an unknown option.
    if (!options_ended && arg.starts_with('-')) {
      if (arg == "--") {
        options_ended = true;
      } else if (arg == "--help" || arg == "-h") {
        // The first deciding option wins and drops any folder already found: `--help --bogus` is
        // help, `--bogus --help` an error.
        return AppOptions{AppAction::help, std::nullopt, ""};
      } else if (arg == "--version") {
        return AppOptions{AppAction::version, std::nullopt, ""};
      } else {
        return AppOptions{AppAction::usage_error, std::nullopt, "unknown option '" + arg + "'"};
      }
      continue;
    }
    // Only the first folder counts; later ones are ignored, as they always were.
    if (!result.workspace) {
      result.workspace = arg;
    }
  }
  return result;
}

std::string usage_text() {
  return "Usage: pondrel-ui [OPTION]... [WORKSPACE]\n"
         "Edit and start launch configurations for the pondrel launcher.\n"
         "\n"
         "WORKSPACE is the folder to open. Without it, the current folder is opened,\n"
         "unless it is the home folder or the root folder.\n"
         "When pondrel-ui is already running, its window is raised and opens WORKSPACE.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n";
}

std::string version_text() {
  return "pondrel-ui " PONDREL_VERSION "\n";
}

}  // namespace pondrel
