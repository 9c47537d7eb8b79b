// Feeds arbitrary bytes to command dispatch: the first line names a command, the rest is its
// arguments text. Whatever they hold, the call gets exactly one answer and nothing crashes,
// hangs or leaks. The run is shut in a scratch folder: HOME, the temporary folders, the
// desktop's folders and the working folder point there, there is no session bus, PATH holds no
// program at all, and every path argument is put below the scratch folder, so no input can touch
// the machine or start anything.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"
#include "json/json.h"
#include "support/temp_dir.h"

namespace {

class Sandbox {
 public:
  Sandbox() {
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(root_ / "tmp");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "tmp").c_str(), 1);
    ::unsetenv("TERMINAL");
    // The desktop's programs, its trash and the session bus: none but the scratch folder's.
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
      ::setenv(name, (root_ / "home").c_str(), 1);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    std::filesystem::current_path(root_.path());
  }

  // Puts every path argument of the command, as its table row declares them, below the
  // scratch folder, bytes kept as they are. A launch name stays as it is: it only names a file
  // in the (confined) workspace, and a "/" put in it would stop every call at the name check.
  void confine(std::string_view command, pondrel::Json& args) const {
    if (!args.is_object()) {
      return;
    }
    for (const pondrel::Command& row : pondrel::command_table()) {
      if (row.name != command) {
        continue;
      }
      for (const pondrel::ArgumentContract& arg : row.args) {
        const auto it = args.find(arg.name);
        if (arg.is_path && arg.name != "launchName" && it != args.end() && it->is_string()) {
          *it = root_.path().string() + "/" + it->get<std::string>();
        }
      }
    }
  }

 private:
  pondrel::test::TempDir root_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox sandbox;
  static const pondrel::AppState state("/initial");
  static pondrel::Dispatcher dispatcher(state, pondrel::command_table());

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = std::min(bytes.find('\n'), bytes.size());
  const std::string name(bytes.substr(0, line_end));
  const std::string_view text = bytes.substr(std::min(line_end + 1, bytes.size()));

  // Text that is not JSON still reaches dispatch, as a value that is not an argument object.
  auto parsed = pondrel::parse_json_strict(text);
  pondrel::Json args = parsed ? std::move(parsed->value) : pondrel::Json(text);
  sandbox.confine(name, args);

  std::promise<void> answered;
  auto done = answered.get_future();
  dispatcher.dispatch(name, args, [&answered](pondrel::CommandResult) { answered.set_value(); });
  done.wait();
  return 0;
}
