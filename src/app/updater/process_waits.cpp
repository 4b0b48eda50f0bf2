/*
 * Bounds waits on processes and opens lists of them, with the waiting itself behind ProcessWaiter
 * so that callers can supply another.
 */
#include "app/updater/process_waits.hpp"

#include <algorithm>

namespace tessaline::updater {
namespace {

class SystemProcessWaiter final : public ProcessWaiter {
public:
  Result<platform::ProcessWait> wait(const update::OpenedProcess& process, std::uint32_t timeout_ms) const override {
    return platform::wait_for_process(process.handle, timeout_ms);
  }
};

} // namespace

std::uint32_t wait_milliseconds(std::chrono::milliseconds timeout) {
  // A passed deadline gives a negative timeout, which the unsigned cast below would turn into a
  // very long wait.
  if (timeout.count() <= 0)
    return 0;
  // The minimum is taken in 64 bits before narrowing: 5000000000 ms becomes 4294967294, where a
  // bare cast would wrap to 705032704.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(timeout.count(), longest_wait_ms));
}

const ProcessWaiter& system_process_waiter() {
  static const SystemProcessWaiter waiter;
  return waiter;
}

Result<platform::ProcessWait> wait_for_process_exit(const update::OpenedProcess& process,
                                                    std::chrono::milliseconds timeout, const ProcessWaiter& waiter) {
  return waiter.wait(process, wait_milliseconds(timeout));
}

Result<std::vector<update::OpenedProcess>> open_product_processes(std::span<const update::ProcessIdentity> identities) {
  std::vector<update::OpenedProcess> opened;
  for (const auto& identity : identities)
    opened.push_back(TRY(update::check_update_process_identity(identity)));
  return opened;
}

} // namespace tessaline::updater
