// pondrel-invoke COMMAND [ARGS_JSON | -]: one command through the same table and dispatch as
// the window, for scripts and tests. With "-" the arguments are read from standard input, so
// hidden values need not appear on a command line where other users can see them.
// pondrel-invoke --list: the table's command names. --schema: the command contract as JSON;
// --typescript: the page's commands.gen.ts rendered from it.
#include <cstdio>
#include <exception>
#include <future>
#include <string>
#include <string_view>

#include "app/command_contract.h"
#include "app/command_table.h"
#include "dispatch/app_state.h"
#include "dispatch/dispatcher.h"
#include "json/json.h"
#include "typescript.h"

namespace {

int usage(const char* message) {
  (void)std::fprintf(stderr,
                     "pondrel-invoke: %s\nusage: pondrel-invoke COMMAND [ARGS_JSON | -]\n"
                     "       pondrel-invoke --list | --schema | --typescript\n",
                     message);
  return 2;
}

// All of standard input; false when it cannot be read.
bool read_standard_input(std::string& text) {
  text.clear();
  char block[4096];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) {
    text.append(block, got);
  }
  return std::ferror(stdin) == 0;
}

// --list, --schema or --typescript.
void print_table(std::string_view option) {
  if (option == "--list") {
    for (const pondrel::Command& command : pondrel::command_table()) {
      std::printf("%.*s\n", static_cast<int>(command.name.size()), command.name.data());
    }
  } else if (option == "--schema") {
    (void)std::printf("%s\n", pondrel::command_contract().dump(2).c_str());
  } else {
    (void)std::fputs(pondrel::render_typescript(pondrel::command_contract()).c_str(), stdout);
  }
}

}  // namespace

// An exception ends it with a message and status 1, not an abort.
int main(int argc, char** argv) try {
  if (argc < 2 || argc > 3) {
    return usage(argc < 2 ? "no command given" : "too many arguments");
  }
  const std::string_view option = argv[1];
  if (option == "--list" || option == "--schema" || option == "--typescript") {
    if (argc != 2) {
      return usage((std::string(option) + " takes no arguments").c_str());
    }
    print_table(option);
    return 0;
  }
  pondrel::Json args = pondrel::Json::object();
  if (argc == 3) {
    std::string text = argv[2];
    if (text == "-") {
      if (!read_standard_input(text)) {
        return usage("cannot read ARGS_JSON from standard input");
      }
    }
    auto parsed = pondrel::parse_json_strict(text);
    if (!parsed) {
      return usage(("ARGS_JSON is not valid JSON: " + parsed.error()).c_str());
    }
    if (!parsed->value.is_object()) {
      return usage("ARGS_JSON must be a JSON object");
    }
    args = std::move(parsed->value);
  }

  const pondrel::AppState state;
  std::promise<pondrel::CommandResult> answer;
  auto answered = answer.get_future();
  {
    pondrel::Dispatcher dispatcher(state, pondrel::command_table());
    dispatcher.dispatch(argv[1], args, [&answer](pondrel::CommandResult result) {
      answer.set_value(std::move(result));
    });
    answered.wait();
  }
  const pondrel::CommandResult result = answered.get();
  if (!result) {
    (void)std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  const std::string out = result->dump(-1, ' ', false, pondrel::Json::error_handler_t::replace);
  (void)std::printf("%s\n", out.c_str());
  return 0;
} catch (const std::exception& error) {
  (void)std::fprintf(stderr, "pondrel-invoke: %s\n", error.what());
  return 1;
} catch (...) {
  return 1;
}
