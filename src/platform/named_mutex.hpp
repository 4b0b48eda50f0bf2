#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace tessaline::platform {

// One held acquisition of a named mutex. Each acquisition has its own handle, closed on release.
class NamedMutexGuard {
public:
  NamedMutexGuard(NamedMutexGuard&& other) noexcept;
  NamedMutexGuard& operator=(NamedMutexGuard&& other) noexcept;
  NamedMutexGuard(const NamedMutexGuard&) = delete;
  NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;
  // A guard that was not released gives the mutex back and ignores any failure.
  ~NamedMutexGuard();

  // Gives the mutex back and closes the handle; the first failure is returned. The guard is empty afterwards.
  Result<void> release();
  bool holds() const { return handle_ >= 0; }

private:
  friend struct NamedMutexAccess;
  explicit NamedMutexGuard(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Waits without a time limit; a holder that died counts as released (abandoned).
Result<NamedMutexGuard> acquire_named_mutex(std::string_view name);
// One attempt; std::nullopt when another holder has it.
Result<std::optional<NamedMutexGuard>> try_acquire_named_mutex(std::string_view name);

} // namespace tessaline::platform
