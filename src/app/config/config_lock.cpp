#include "app/config/config_lock.hpp"

#include <cstdio>
#include <cstdlib>

namespace tessaline::config {

Result<void> ConfigLock::release() && {
  if (!guard_ || !guard_->holds()) {
    std::fputs("broken invariant: config mutex handle present\n", stderr);
    std::abort();
  }
  auto guard = std::move(*guard_);
  guard_.reset();
  return guard.release();
}

Result<ConfigLock> lock_config() {
  auto guard = platform::acquire_named_mutex(config_mutex_name);
  if (!guard)
    return std::unexpected(guard.error());
  return ConfigLock(std::move(*guard));
}

Result<std::optional<ConfigLock>> try_lock_config() {
  auto guard = platform::try_acquire_named_mutex(config_mutex_name);
  if (!guard)
    return std::unexpected(guard.error());
  if (!guard->has_value())
    return std::optional<ConfigLock>{};
  return std::optional<ConfigLock>(ConfigLock(std::move(**guard)));
}

} // namespace tessaline::config
