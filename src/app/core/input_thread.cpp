#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "app/core/coordinator.hpp"

#include "support/coroutine_frames.hpp"

namespace tessaline::core {

Result<void> run_input_thread(CoordinatorInputs inputs, CoordinatorServices services) {
  std::optional<Result<void>> outcome;
  try {
    // One thread: a sample goes from the socket through the transport to the coordinator without a hand-over
    // between threads (each cost a wake-up and a context switch); nothing on this runtime blocks.
    asio::io_context runtime(1);
    auto work = asio::make_work_guard(runtime);
    // This thread alone runs the runtime, so the coordinator's steps never overlap without a strand; a strand
    // would only add a second queue trip to every completion.
    asio::co_spawn(runtime, run_coordinator(std::move(inputs), std::move(services)),
                   [&](std::exception_ptr failure, Result<void> result) {
                     if (failure) {
                       try {
                         std::rethrow_exception(failure);
                       } catch (const std::exception& error) {
                         outcome = fail("coordinator failed: {}", error.what());
                       }
                     } else {
                       outcome = std::move(result);
                     }
                     work.reset();
                     runtime.stop();
                   });
    runtime.run();
  } catch (const std::exception& error) {
    return fail("cannot run the input thread's runtime: {}", error.what());
  }
  if (!outcome)
    return fail("coordinator ended without a result");
  return std::move(*outcome);
}

} // namespace tessaline::core
