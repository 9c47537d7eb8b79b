// Feeds arbitrary bytes to command dispatch: the first line names a command, the rest is its
// arguments text. Whatever they hold, the call gets exactly one answer and nothing crashes,
// hangs or leaks. The run is shut in a scratch folder: HOME, the temporary folders and the
// working folder point there, PATH holds no program at all, and every path argument is put
// below the scratch folder, so no input can touch the machine or start anything.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>

#include "lib/app_state.h"
#include "lib/dispatcher.h"
#include "lib/json.h"
#include "support/temp_dir.h"

namespace {

class Sandbox {
 public:
  Sandbox() {
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(root_ / "tmp");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "tmp").c_str(), 1);
    ::unsetenv("TERMINAL");
    std::filesystem::current_path(root_.path());
  }

  // Puts every path argument below the scratch folder, bytes kept as they are.
  void confine(pondrel::Json& args) const {
    if (!args.is_object()) {
      return;
    }
    for (const char* key : {"workspace", "path", "scriptPath"}) {
      const auto it = args.find(key);
      if (it != args.end() && it->is_string()) {
        *it = root_.path().string() + "/" + it->get<std::string>();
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
  static pondrel::Dispatcher dispatcher(state);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = std::min(bytes.find('\n'), bytes.size());
  const std::string name(bytes.substr(0, line_end));
  const std::string_view text = bytes.substr(std::min(line_end + 1, bytes.size()));

  // Text that is not JSON still reaches dispatch, as a value that is not an argument object.
  auto parsed = pondrel::parse_json_strict(text);
  pondrel::Json args = parsed ? std::move(parsed->value) : pondrel::Json(text);
  sandbox.confine(args);

  std::promise<void> answered;
  auto done = answered.get_future();
  dispatcher.dispatch(name, args, [&answered](pondrel::CommandResult) { answered.set_value(); });
  done.wait();
  return 0;
}
