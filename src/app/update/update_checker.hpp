#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/config/config.hpp"
#include "app/records/published_update_state.hpp"
#include "app/records/update_info.hpp"
#include "platform/install_facts.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"
#include "support/stop_signal.hpp"

namespace tessaline::update {

inline constexpr std::chrono::seconds update_check_interval{86400};
inline constexpr std::chrono::seconds update_check_retry{3600};
inline constexpr std::chrono::seconds update_checks_off_reread{5};

// What the automatic checker works with; update_checker_services() (startup) gives the receiver's own.
struct UpdateCheckerServices {
  const Clock* clock = &system_clock();
  // The one sweep of leftover update files at the checker's start.
  std::function<Result<void>()> sweep_staging;
  // The configuration as stored; nothing when there is none yet.
  std::function<Result<std::optional<config::Config>>()> read_config;
  std::function<Result<void>(std::uint64_t unix_secs)> remember_check;
  // One check; `cancel` is set when the checker is stopped meanwhile.
  std::function<Result<std::optional<records::UpdateInfo>>(const std::atomic<bool>& cancel)> check;
  std::function<void(records::PublishedUpdateState)> publish;
};

// Waits that long, or less when asked to stop: true when the checker must end.
using CheckerWait = std::function<bool(std::chrono::seconds)>;

// The checker's body: the sweep, then checks once a day (an hour after a failure), re-reading the configuration
// every 5 s while checks are off, until a wait says stop.
void run_update_checker(const UpdateCheckerServices& services, const std::atomic<bool>& cancel,
                        const CheckerWait& wait);

// The running checker's thread and what stops it.
class UpdateCheckerHandle {
public:
  UpdateCheckerHandle() = default;
  UpdateCheckerHandle(UpdateCheckerHandle&&) noexcept = default;
  UpdateCheckerHandle& operator=(UpdateCheckerHandle&&) noexcept = default;
  ~UpdateCheckerHandle();

  bool running() const { return thread_.joinable(); }
  // Wakes a waiting checker at once and cancels a check under way, then joins the thread.
  void stop();

private:
  friend UpdateCheckerHandle start_update_checker(platform::PackageIdentity package, UpdateCheckerServices services);
  struct Shared {
    StopSignal stop;
    std::atomic<bool> cancel{false};
    std::atomic<bool> panicked{false};
  };
  std::unique_ptr<Shared> shared_;
  std::thread thread_;
};

// No thread for a packaged program, or one whose package identity is unknown: nothing is ever published then.
UpdateCheckerHandle start_update_checker(platform::PackageIdentity package, UpdateCheckerServices services);

} // namespace tessaline::update
