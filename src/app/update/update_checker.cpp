/*
 * Runs the automatic update check on a thread of its own and ends it on request. Each round reads
 * the settings afresh, then waits or checks and publishes; the delays go through the wait
 * callback, and a true answer from it ends the loop. The handle and the thread share one heap
 * block that carries the cancel flag, the stop signal and the note of an escaped exception.
 */
#include "app/update/update_checker.hpp"

#include <spdlog/spdlog.h>

#include "app/update/job_phases.hpp"

namespace tessaline::update {

void run_update_checker(const UpdateCheckerServices& services, const std::atomic<bool>& cancel,
                        const CheckerWait& wait) {
  // Leftover files do not stand in the way of a check, so a failed sweep is only logged.
  if (auto swept = services.sweep_staging(); !swept)
    spdlog::debug("[update] deferred staging cleanup: {}", swept.error().message);
  for (;;) {
    auto stored = services.read_config();
    if (!stored) {
      spdlog::warn("[update] automatic check could not read Settings: {}", stored.error().message);
      if (wait(update_check_retry))
        return;
      continue;
    }
    const config::Config settings = stored->value_or(config::Config{});
    if (!settings.automatic_update_checks) {
      if (wait(update_checks_off_reread))
        return;
      continue;
    }
    if (settings.last_update_check_unix_secs) {
      const std::uint64_t now = unix_now_secs(*services.clock);
      const std::uint64_t last = *settings.last_update_check_unix_secs;
      // A clock moved back counts as a check made just now.
      const std::uint64_t since = now >= last ? now - last : 0;
      const auto interval = static_cast<std::uint64_t>(update_check_interval.count());
      if (since < interval) {
        // Waits for the rest of the day: a check made 72000 s ago leaves 86400 - 72000 = 14400 s.
        // The settings are then read again, since they may have changed meanwhile.
        if (wait(std::chrono::seconds(interval - since)))
          return;
        continue;
      }
    }
    auto checked = services.check(cancel);
    if (!checked) {
      // No time is remembered for a failed check, so the stored time stays that of the last
      // success.
      spdlog::warn("[update] automatic check failed: {}", checked.error().message);
      if (wait(update_check_retry))
        return;
      continue;
    }
    const std::uint64_t checked_at = unix_now_secs(*services.clock);
    // The result is published even if its time could not be stored. The full wait at the end of
    // the round still keeps this thread from checking again at once.
    if (auto remembered = services.remember_check(checked_at); !remembered)
      spdlog::warn("[update] failed to remember successful check: {}", remembered.error().message);
    if (*checked)
      services.publish(
          records::PublishedUpdateState{records::PublishedUpdateState::Available{checked_at, std::move(**checked)}});
    else
      services.publish(records::PublishedUpdateState{records::PublishedUpdateState::Current{checked_at}});
    if (wait(update_check_interval))
      return;
  }
}

// Destroying a std::thread that is still joinable would end the process, so the destructor joins
// it first.
UpdateCheckerHandle::~UpdateCheckerHandle() { stop(); }

void UpdateCheckerHandle::stop() {
  // Covers a handle that was not started, was moved from or was already stopped; the shared block
  // may be null there, so this test must come first.
  if (!thread_.joinable())
    return;
  // Both signals are needed: the flag reaches a check under way, the stop request a thread that is
  // waiting. Without them the join could last a whole interval.
  shared_->cancel.store(true);
  shared_->cancel.notify_all();
  shared_->stop.request_stop();
  thread_.join();
  if (shared_->panicked.load())
    spdlog::warn("[update] automatic checker thread panicked");
}

UpdateCheckerHandle start_update_checker(platform::PackageIdentity package, UpdateCheckerServices services) {
  UpdateCheckerHandle handle;
  if (package != platform::PackageIdentity::unpackaged)
    return handle;
  handle.shared_ = std::make_unique<UpdateCheckerHandle::Shared>();
  // The block stays at its heap address when the handle is moved, so the thread's pointer remains
  // valid until stop() has joined it.
  auto* shared = handle.shared_.get();
  // A thread that cannot be started is a broken process: the exception ends it.
  handle.thread_ = std::thread([shared, services = std::move(services)] {
    // An exception leaving a thread's function would end the process. It is noted instead, and
    // stop() reports it after the join.
    try {
      run_update_checker(services, shared->cancel, [&](std::chrono::seconds duration) {
        return shared->stop.wait_for(duration, *services.clock);
      });
    } catch (...) {
      shared->panicked.store(true);
    }
  });
  return handle;
}

} // namespace tessaline::update
