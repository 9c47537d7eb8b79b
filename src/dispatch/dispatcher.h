#pragma once

#include <concepts>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dispatch/app_state.h"
#include "json/json.h"

namespace pondrel {

// One answer: a JSON value or an error text.
using CommandResult = std::expected<Json, std::string>;

using Reply = std::function<void(CommandResult)>;

// Where a command runs. Nothing that waits on the disk or a program runs on the caller's thread
// (the window's): `serial` for what reads or writes files, one at a time in arrival order, so
// two saves land in the order they were sent; `async` on the pool for what waits on a program;
// `watch` on threads of their own for what waits on a change (platform::ChangeWatch) for long,
// so that it never holds up a probe; `sync` only for answers from memory.
enum class Runs { sync, serial, async, watch };

// One argument as the page sends it.
struct ArgumentContract {
  std::string_view name;
  std::string type;       // its JSON type (json_type_name)
  bool optional = false;  // may be left out or null
  bool is_path = false;   // refused when it holds a NUL
};

struct Command {
  std::string_view name;
  Runs runs;
  // Decodes the arguments in table order, runs the handler and encodes its result.
  std::function<CommandResult(const Json& args, const AppState& state)> invoke;
  // What the page sends and gets back, taken from the row's arguments and the handler's type.
  std::vector<ArgumentContract> args;
  std::string answer;
  // Adds the records the arguments and the answer use, and theirs, to a contract's list.
  void (*add_records)(JsonRecordList& records) = nullptr;
};

// A required argument: missing or ill-typed fails the call before the handler runs.
template <class T>
struct Arg {
  using value_type = T;
  std::string_view name;
  // A text that becomes a path or a program: a NUL in it is refused, since the system would
  // cut the text there and act on another file.
  bool is_path = false;
};
template <class T>
constexpr Arg<T> arg(std::string_view name) {
  return Arg<T>{name};
}
// A text, or a record whose texts become paths (one with `holds_nul()`).
template <class T = std::string>
constexpr Arg<T> path_arg(std::string_view name) {
  return Arg<T>{name, true};
}

// An argument the page may leave out or send as null; the handler then gets std::nullopt.
// A value of the wrong type still fails the call.
template <class T>
struct OptArg {
  using value_type = std::optional<T>;
  std::string_view name;
  bool is_path = false;
};
template <class T>
constexpr OptArg<T> opt_arg(std::string_view name) {
  return OptArg<T>{name};
}
// A text, or a record whose texts become paths, as path_arg.
template <class T = std::string>
constexpr OptArg<T> opt_path_arg(std::string_view name) {
  return OptArg<T>{name, true};
}

namespace detail {

template <class T>
Json encode_result(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return value ? Json(*value) : Json(nullptr);
  } else {
    return Json(value);
  }
}

template <class T>
ArgumentContract argument_contract(const Arg<T>& declared) {
  return {declared.name, json_type_name<T>(), false, declared.is_path};
}
template <class T>
ArgumentContract argument_contract(const OptArg<T>& declared) {
  return {declared.name, json_type_name<T>(), true, declared.is_path};
}

// The value type of the handler's std::expected, called as invoke_command calls it.
template <auto Handler, class... V>
using HandlerAnswer = typename std::conditional_t<
    std::is_invocable_v<decltype(Handler), const AppState&, const V&...>,
    std::invoke_result<decltype(Handler), const AppState&, const V&...>,
    std::invoke_result<decltype(Handler), const V&...>>::type::value_type;

template <class... T>
void add_records(JsonRecordList& records) {
  (records.add<T>(), ...);
}

template <class T>
bool holds_nul(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value.find('\0') != std::string::npos;
  } else if constexpr (requires { value.holds_nul(); }) {
    return value.holds_nul();
  } else {
    return false;
  }
}

inline constexpr std::string_view nul_in_path = "path contains a NUL character";

inline std::string argument_error(std::string_view command, std::string_view name,
                                  std::string_view reason) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

template <class T>
bool decode_argument(const Json& object, std::string_view command, const Arg<T>& declared, T& out,
                     std::optional<std::string>& error) {
  const auto it = object.find(declared.name);
  if (it == object.end()) {
    error = argument_error(
        command, declared.name,
        "command " + std::string(command) + " missing required key " + std::string(declared.name));
    return false;
  }
  if (auto failure = decode_json(*it, out, "")) {
    error = argument_error(command, declared.name, failure->message);
    return false;
  }
  if (declared.is_path && holds_nul(out)) {
    error = argument_error(command, declared.name, nul_in_path);
    return false;
  }
  return true;
}

template <class T>
bool decode_argument(const Json& object, std::string_view command, const OptArg<T>& declared,
                     std::optional<T>& out, std::optional<std::string>& error) {
  const auto it = object.find(declared.name);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  T value{};
  if (auto failure = decode_json(*it, value, "")) {
    error = argument_error(command, declared.name, failure->message);
    return false;
  }
  if (declared.is_path && holds_nul(value)) {
    error = argument_error(command, declared.name, nul_in_path);
    return false;
  }
  out = std::move(value);
  return true;
}

template <class S>
concept DeclaredArgument = requires(const S& declared) {
  typename S::value_type;
  { declared.name } -> std::convertible_to<std::string_view>;
};

template <auto Handler, class... S, std::size_t... I>
CommandResult invoke_command([[maybe_unused]] std::string_view command,
                             [[maybe_unused]] const std::tuple<S...>& declared_args,
                             [[maybe_unused]] const Json& object, const AppState& state,
                             std::index_sequence<I...>) {
  std::tuple<typename S::value_type...> values;
  std::optional<std::string> error;
  // && stops at the first argument that does not decode.
  if (!(decode_argument(object, command, std::get<I>(declared_args), std::get<I>(values), error) &&
        ...)) {
    // A failed decoding always leaves its error text.
    return std::unexpected(std::move(error).value_or(std::string()));
  }
  auto call = [&]() {
    if constexpr (std::is_invocable_v<decltype(Handler), const AppState&,
                                      const typename S::value_type&...>) {
      return Handler(state, std::get<I>(values)...);
    } else {
      return Handler(std::get<I>(values)...);
    }
  };
  auto result = call();
  if (!result) {
    return std::unexpected(std::move(result.error()));
  }
  if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
    return Json(nullptr);
  } else {
    return encode_result(*result);
  }
}

}  // namespace detail

// A table row: `make_command<handler>("name", Runs::sync, arg<std::string>("workspace"), ...)`.
// The handler takes the decoded arguments (and, first, the AppState when it asks for it) and
// returns std::expected<T, std::string>. An `opt_arg<T>` reaches it as std::optional<T>.
template <auto Handler, detail::DeclaredArgument... S>
Command make_command(std::string_view name, Runs runs, S... args) {
  using Answer = detail::HandlerAnswer<Handler, typename S::value_type...>;
  return Command{
      name,
      runs,
      [name, declared_args = std::tuple<S...>(args...)](const Json& object, const AppState& state) {
        return detail::invoke_command<Handler>(name, declared_args, object, state,
                                               std::index_sequence_for<S...>{});
      },
      {detail::argument_contract(args)...},
      json_type_name<Answer>(),
      &detail::add_records<Answer, typename S::value_type...>};
}

// Routes calls to their handlers. Sync commands answer before dispatch returns; serial ones run
// on the one file worker, async ones on the pool and watches on theirs, and answer from that
// thread, so the transport decides how an answer gets back to its caller. Destroying it ends the
// waits of the watches in progress.
class Dispatcher {
 public:
  Dispatcher(const AppState& state, std::span<const Command> table, std::size_t workers = 4);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  ~Dispatcher();

  // Answers the call exactly once. Nothing thrown inside escapes.
  void dispatch(std::string_view name, const Json& args, const Reply& reply);

  // Returns once every serial command dispatched before has answered: a process leaving without
  // its destructor still lets a write the page asked for finish. Not for the file worker itself.
  void finish_serial_commands();

 private:
  const Command* find(std::string_view name) const;

  // The file worker and the pool; their runtime stays out of this header.
  class Workers;

  const AppState& state_;
  std::span<const Command> table_;
  std::unique_ptr<Workers> workers_;
};

}  // namespace pondrel
