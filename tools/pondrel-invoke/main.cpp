// pondrel-invoke COMMAND [ARGS_JSON | -]: one command through the same table and dispatch as
// the window, for scripts and tests. With "-" the arguments are read from standard input, so
// hidden values need not appear on a command line where other users can see them.
// pondrel-invoke --list: the table's command names.
#include <cstdio>
#include <future>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "lib/app_state.h"
#include "lib/dispatcher.h"
#include "lib/json.h"

namespace {

int usage(const char* message) {
  (void)std::fprintf(stderr,
                     "pondrel-invoke: %s\nusage: pondrel-invoke COMMAND [ARGS_JSON | -]\n"
                     "       pondrel-invoke --list\n",
                     message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    return usage(argc < 2 ? "no command given" : "too many arguments");
  }
  if (std::string_view(argv[1]) == "--list") {
    if (argc != 2) {
      return usage("--list takes no arguments");
    }
    for (const pondrel::Command& command : pondrel::command_table()) {
      (void)std::printf("%.*s\n", static_cast<int>(command.name.size()), command.name.data());
    }
    return 0;
  }
  pondrel::Json args = pondrel::Json::object();
  if (argc == 3) {
    std::string text = argv[2];
    if (text == "-") {
      text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
      if (std::cin.bad()) {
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
    pondrel::Dispatcher dispatcher(state);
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
}
