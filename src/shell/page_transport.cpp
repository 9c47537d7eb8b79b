/*
 * Takes one JSON text from the page, decodes it into a PageMessage and routes it by kind, to the
 * dispatcher or to a method of ShellServices. A service's arguments are decoded into a typed
 * struct before its method is called, so a bad call is answered here and does not reach the
 * implementation. Errors found on the way go back through the same Reply as results do. The reply
 * is copied into the services, which lets them answer after routing has returned.
 */
#include "shell/page_transport.h"

#include <exception>
#include <utility>

namespace pondrel {

// Found by the decoders of lib/json.h through argument-dependent lookup.
std::optional<DecodeError> decode_json(const Json& value, PageMessage::Kind& out,
                                       const std::string& pointer) {
  // A string with another value and a value that is no string get different errors; both carry
  // `pointer`, which decode_page_message uses to describe the place in the text.
  if (value == "command") {
    out = PageMessage::Kind::command;
  } else if (value == "service") {
    out = PageMessage::Kind::service;
  } else if (value.is_string()) {
    return DecodeError{
        "unknown variant `" + value.get<std::string>() + "`, expected `command` or `service`",
        pointer};
  } else {
    return invalid_type(value, "`command` or `service`", pointer);
  }
  return std::nullopt;
}

std::optional<DecodeError> decode_json(const Json& value, FileFilter& out,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "a map", pointer)
      .required("filterName", out.name)
      .required("extensions", out.extensions)
      .finish();
}

std::optional<DecodeError> decode_json(const Json& value, PickStart& out,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "a map", pointer)
      .optional("folder", out.folder)
      .optional("offer", out.offer)
      .optional("showHidden", out.show_hidden)
      .finish();
}

std::optional<DecodeError> decode_json(const Json& value, RunEndedNotice& out,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "a map", pointer)
      .required("runId", out.run_id)
      .required("title", out.title)
      .required("body", out.body)
      .finish();
}

namespace {

struct TitleArgs {
  std::string title;
};

std::optional<DecodeError> decode_json(const Json& value, TitleArgs& out,
                                       const std::string& pointer) {
  return ObjectDecoder(value, "a map", pointer).required("title", out.title).finish();
}

// Starts from a value-initialized T and picks the decode_json overload by its type. The error
// names the service and gives the message without a position, since the source text is no longer
// at hand. Left-out args arrive as an empty object.
template <class T>
std::expected<T, std::string> decode_service_args(const PageMessage& message) {
  T out{};
  if (auto error = decode_json(message.args, out, "")) {
    return std::unexpected("invalid args for service `" + message.name + "`: " + error->message);
  }
  return out;
}

// Must not throw: some calls are made inside the try block of route_page_message, whose handler
// answers as well, so an escaping exception would lead to a second answer.
void answer(const Reply& reply, CommandResult result) {
  try {
    reply(std::move(result));
  } catch (...) {
    // A transport that cannot deliver has nobody left to tell.
  }
}

void route_service(const PageMessage& message, ShellServices& services, const Reply& reply) {
  if (message.name == "pick_folder" || message.name == "pick_file") {
    auto start = decode_service_args<PickStart>(message);
    if (!start) {
      answer(reply, std::unexpected(std::move(start.error())));
      return;
    }
    if (message.name == "pick_folder") {
      services.pick_folder(std::move(*start), reply);
      return;
    }
    // The same args object is decoded twice, each struct taking its own members. "folder" belongs
    // to PickStart and "extensions" to FileFilter, so neither decoder may reject the members of
    // the other. Both have to succeed before the picker opens.
    auto filter = decode_service_args<FileFilter>(message);
    if (!filter) {
      answer(reply, std::unexpected(std::move(filter.error())));
      return;
    }
    services.pick_file(std::move(*filter), std::move(*start), reply);
  } else if (message.name == "set_title") {
    auto args = decode_service_args<TitleArgs>(message);
    if (!args) {
      answer(reply, std::unexpected(std::move(args.error())));
      return;
    }
    services.set_title(std::move(args->title), reply);
  } else if (message.name == "notify_run_ended") {
    auto notice = decode_service_args<RunEndedNotice>(message);
    if (!notice) {
      answer(reply, std::unexpected(std::move(notice.error())));
      return;
    }
    services.notify_run_ended(std::move(*notice), reply);
  } else {
    answer(reply, std::unexpected("service " + message.name + " not found"));
  }
}

}  // namespace

std::expected<PageMessage, std::string> decode_page_message(std::string_view text) {
  auto parsed = parse_json_strict(text, true);
  if (!parsed) {
    return std::unexpected("malformed message: " + parsed.error());
  }
  PageMessage message;
  auto error = ObjectDecoder(parsed->value, "a map", "")
                   .required("kind", message.kind)
                   .required("name", message.name)
                   .finish();
  // Reached without an error only when the value is an object with a valid kind and name, so
  // looking up "args" is valid here and the first error is the one reported. An explicit null is
  // not the same as leaving "args" out: it is rejected as not being a map.
  if (!error) {
    const auto args = parsed->value.find("args");
    if (args != parsed->value.end()) {
      if (args->is_object()) {
        message.args = *args;
      } else {
        error = invalid_type(*args, "a map", "/args");
      }
    }
  }
  if (error) {
    return std::unexpected("malformed message: " + error->message +
                           parsed->positions.describe(error->pointer));
  }
  return message;
}

void route_page_message(std::string_view text, Dispatcher& dispatcher, ShellServices& services,
                        const Reply& reply) {
  auto message = decode_page_message(text);
  if (!message) {
    answer(reply, std::unexpected(std::move(message.error())));
    return;
  }
  // Covers dispatching as well as services. Since the handler sends an answer, whatever is called
  // here must not throw a std::exception after it has replied.
  try {
    if (message->kind == PageMessage::Kind::command) {
      dispatcher.dispatch(message->name, message->args, reply);
    } else {
      route_service(*message, services, reply);
    }
  } catch (const std::exception& e) {
    // A service that could not even start.
    answer(reply, std::unexpected(message->name + " failed: " + e.what()));
  }
}

std::string extension_glob(std::string_view extension) {
  std::string glob = "*.";
  for (const char c : extension) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // ASCII upper and lower case differ only in bit 0x20: 'S' (0x53) becomes 's' (0x73), and
      // subtracting 32 gives the capital again. "PS1" turns into "*.[pP][sS]1".
      const char lower = static_cast<char>(c | 0x20);
      glob += '[';
      glob += lower;
      glob += static_cast<char>(lower - ('a' - 'A'));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Taken literally, as the page means a file name ending.
      glob += '[';
      // Inside brackets these characters lose their special meaning; a "]" right after the opening
      // bracket counts as a member, so "[]]" matches one "]".
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace pondrel
