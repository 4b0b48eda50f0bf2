#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace tessaline::settings_app {

// The one place where the status poll thread leaves its newest reading for the UI thread. It holds nothing (the UI
// thread took the last reading), "no status", or a status; a newer reading replaces an unread one, so a slow UI
// thread never falls behind by more than one reading.
template <typename Status> class LatestStatusSlot {
public:
  using Reading = std::optional<Status>;

  // Replaces what is there; true when the slot was empty, which is when the UI thread has to be told.
  bool deposit(Reading reading) {
    std::lock_guard lock(mutex_);
    const bool was_empty = !value_.has_value();
    value_.emplace(std::move(reading));
    return was_empty;
  }

  // The reading waiting there, leaving the slot empty; nothing when the UI thread took it already.
  std::optional<Reading> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

private:
  std::mutex mutex_;
  std::optional<Reading> value_;
};

} // namespace tessaline::settings_app
