#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "app/core/coordinator.hpp"

// g++ 12 reports Asio's own coroutine frame allocator as mismatched once inlined (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tessaline::core {

Result<void> run_input_thread(CoordinatorInputs inputs, CoordinatorServices services) {
  std::optional<Result<void>> outcome;
  try {
    asio::io_context runtime;
    auto work = asio::make_work_guard(runtime);
    // The coordinator runs on a strand, so its steps never overlap; forwarders and transports use the workers.
    auto strand = asio::make_strand(runtime);
    asio::co_spawn(strand, run_coordinator(std::move(inputs), std::move(services)),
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
    const unsigned workers = std::max(2U, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (unsigned i = 1; i < workers; ++i)
      pool.emplace_back([&runtime] { runtime.run(); });
    runtime.run();
    for (auto& thread : pool)
      thread.join();
  } catch (const std::exception& error) {
    return fail("cannot run the input thread's runtime: {}", error.what());
  }
  if (!outcome)
    return fail("coordinator ended without a result");
  return std::move(*outcome);
}

} // namespace tessaline::core
