/*
 * Finds a command by name, runs it and hands its result or an error text to the reply callback.
 * Sync commands run on the caller's thread, the others on a worker pool. Exceptions thrown by a
 * command become error results, and those thrown by a reply are swallowed.
 */
#include "lib/dispatcher.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <exception>

namespace pondrel {

namespace {

CommandResult run_guarded(const Command& command, const Json& args, const AppState& state) {
  try {
    // Checked before invoke, so even a command without arguments needs a JSON object.
    if (!args.is_object()) {
      return std::unexpected("invalid args for command `" + std::string(command.name) +
                             "`: " + invalid_type(args, "a map", "").message);
    }
    return command.invoke(args, state);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(command.name) + " failed: " + e.what());
  } catch (...) {
    return std::unexpected(std::string(command.name) + " failed");
  }
}

void answer(const Reply& reply, CommandResult result) {
  try {
    reply(std::move(result));
  } catch (...) {
    // A transport that cannot deliver has nobody left to tell.
  }
}

}  // namespace

class Dispatcher::Pool : public asio::thread_pool {
  using asio::thread_pool::thread_pool;
};

Dispatcher::Dispatcher(const AppState& state, std::span<const Command> table, std::size_t workers)
    : state_(state), table_(table), pool_(std::make_unique<Pool>(workers)) {}

Dispatcher::~Dispatcher() {
  // Waits for the queued commands to finish, since their tasks still use this object's state_.
  pool_->join();
}

const Command* Dispatcher::find(std::string_view name) const {
  for (const Command& command : table_) {
    if (command.name == name) {
      return &command;
    }
  }
  return nullptr;
}

void Dispatcher::dispatch(std::string_view name, const Json& args, const Reply& reply) {
  const Command* command = find(name);
  if (command == nullptr) {
    answer(reply, std::unexpected("command " + std::string(name) + " not found"));
    return;
  }
  if (command->runs == Runs::sync) {
    answer(reply, run_guarded(*command, args, state_));
    return;
  }
  try {
    // The task may run after dispatch has returned, so it holds its own copies of args and reply.
    // The command stays a pointer into table_, which must therefore outlive the pool.
    asio::post(*pool_, [this, command, args, reply]() {
      answer(reply, run_guarded(*command, args, state_));
    });
  } catch (const std::exception& e) {
    answer(reply,
           std::unexpected("could not start " + std::string(command->name) + ": " + e.what()));
  }
}

}  // namespace pondrel
