#include "dispatch/dispatcher.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "platform/change_watch.h"

namespace pondrel {

namespace {

CommandResult run_guarded(const Command& command, const Json& args, const AppState& state) {
  try {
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

// A thread of its own for the file commands, so probes filling the pool never hold up a save;
// the strand is what promises arrival order. Watches wait on their own few threads: a page keeps
// one waiting, and those of a page loaded again may still wait out their time.
class Dispatcher::Workers {
 public:
  explicit Workers(std::size_t threads) : pool(threads) {}
  ~Workers() {
    watches.stop();
    platform::end_change_waits();
    watches.join();
    file_thread.join();
    pool.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  asio::thread_pool pool;
  asio::thread_pool file_thread{1};
  asio::thread_pool watches{4};
  asio::strand<asio::thread_pool::executor_type> files = asio::make_strand(file_thread);
};

Dispatcher::Dispatcher(const AppState& state, std::span<const Command> table, std::size_t workers)
    : state_(state), table_(table), workers_(std::make_unique<Workers>(workers)) {}

Dispatcher::~Dispatcher() = default;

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
    auto job = [this, command, args, reply]() {
      answer(reply, run_guarded(*command, args, state_));
    };
    if (command->runs == Runs::serial) {
      asio::post(workers_->files, std::move(job));
    } else if (command->runs == Runs::watch) {
      asio::post(workers_->watches, std::move(job));
    } else {
      asio::post(workers_->pool, std::move(job));
    }
  } catch (const std::exception& e) {
    answer(reply,
           std::unexpected("could not start " + std::string(command->name) + ": " + e.what()));
  }
}

void Dispatcher::finish_serial_commands() {
  try {
    std::promise<void> reached;
    auto done = reached.get_future();
    asio::post(workers_->files, [&reached] { reached.set_value(); });
    done.wait();
  } catch (...) {
    // Nothing could be queued, so nothing is left to wait for.
  }
}

}  // namespace pondrel
