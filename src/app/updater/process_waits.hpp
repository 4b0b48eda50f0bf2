#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "app/files/atomic_write.hpp"
#include "app/update/journal_state.hpp"
#include "app/update/process_identification.hpp"
#include "platform/process_identity.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tessaline::updater {

// The longest single wait: one below the value Windows reads as "wait forever", so every wait ends.
inline constexpr std::uint32_t longest_wait_ms = 4294967294U;

// A timeout as the milliseconds of one bounded wait: whole milliseconds, capped at `longest_wait_ms`.
std::uint32_t wait_milliseconds(std::chrono::milliseconds timeout);

// Waits on opened processes. The updater's is the system's; tests hand in one that moves virtual time.
class ProcessWaiter {
public:
  virtual ~ProcessWaiter() = default;
  // At most `timeout_ms` for the process to end.
  virtual Result<platform::ProcessWait> wait(const update::OpenedProcess& process, std::uint32_t timeout_ms) const = 0;
};
const ProcessWaiter& system_process_waiter();

// The time the updater's steps run on: the clock for deadlines and the consent's age, the sleeper for polls, the
// waiter for processes; and what hears the points the steps pass (update::PassPointHook), which the journal's
// changes share.
struct UpdaterTiming {
  const Clock& clock;
  const files::Sleeper& sleep;
  const ProcessWaiter& waiter;
  const update::PassPointHook* pass = nullptr;

  update::JournalTiming journal() const { return {clock, sleep, pass}; }
};

// Waits for the process at most `timeout`: it exited (with its code when the updater started it) or still runs.
Result<platform::ProcessWait> wait_for_process_exit(const update::OpenedProcess& process,
                                                    std::chrono::milliseconds timeout, const ProcessWaiter& waiter);

// Opens every identity, in order, proving each is still that process of this account; the first failure closes what
// was opened and is the result.
Result<std::vector<update::OpenedProcess>> open_product_processes(std::span<const update::ProcessIdentity> identities);

} // namespace tessaline::updater
