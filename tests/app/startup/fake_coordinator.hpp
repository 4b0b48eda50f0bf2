#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "app/core/coordinator.hpp"

namespace tessaline::testing {

// Plays the coordinator on the input thread: takes commands until Shutdown and answers it as the test asks.
class FakeCoordinator {
public:
  enum class OnShutdown { Acknowledge, KeepAcknowledgementOpen };

  OnShutdown on_shutdown = OnShutdown::Acknowledge;
  std::optional<std::string> fail_at_start; // returns this error before taking any command
  std::optional<std::string> fail_at_end;   // returns this error after Shutdown
  bool throw_at_start = false;

  std::atomic<bool> ended{false};
  std::atomic<bool> saw_shutdown{false};
  std::vector<std::size_t> command_kinds; // variant indices, in arrival order

  Result<void> run(core::CoordinatorInputs inputs) {
    struct EndMark {
      std::atomic<bool>& ended;
      ~EndMark() { ended = true; }
    } mark{ended};
    if (throw_at_start)
      throw std::runtime_error("coordinator exploded");
    config_seen = inputs.config;
    barrier_given = inputs.barrier.has_value();
    if (fail_at_start)
      return fail("{}", *fail_at_start);
    asio::io_context io;
    Result<void> result;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          while (auto command = co_await inputs.commands.recv()) {
            command_kinds.push_back(command->variant.index());
            if (auto* shutdown = std::get_if<core::CoordinatorCommand::Shutdown>(&command->variant)) {
              saw_shutdown = true;
              if (on_shutdown == OnShutdown::Acknowledge)
                shutdown->acknowledgement.send(core::Signal{});
              else
                kept_open_.emplace(std::move(shutdown->acknowledgement));
              break;
            }
          }
        },
        asio::detached);
    io.run();
    if (fail_at_end)
      return fail("{}", *fail_at_end);
    return result;
  }

  config::Config config_seen;
  bool barrier_given = false;

private:
  std::optional<core::AcknowledgementSender> kept_open_;
};

} // namespace tessaline::testing
