#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.hpp"

namespace tessaline {

// A value reachable only under its lock. When a holder leaves by an exception the value may be
// half-changed, so the mutex is marked poisoned and every later lock reports "<what> lock poisoned"
// instead of handing out the damaged value.
template <typename T> class Mutex {
public:
  class Guard {
  public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_entry_)
        owner_->poisoned_ = true;
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }
    // How often the value was locked so far, this lock included: a holder that finds the count one above the one
    // it saw at its own last lock knows nobody held the value in between, so it is as that holder left it.
    std::uint64_t times_locked() const { return owner_->times_locked_; }

  private:
    friend class Mutex;
    explicit Guard(Mutex* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {
      ++owner_->times_locked_;
    }
    Mutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Mutex() = default;
  explicit Mutex(T value) : value_(std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // `what` names the lock in the error, e.g. "trust store" gives "trust store lock poisoned".
  Result<Guard> lock(std::string_view what) {
    Guard guard(this);
    if (poisoned_)
      return fail(std::string(what) + " lock poisoned");
    return guard;
  }

  bool is_poisoned() const { return poisoned_.load(); }

  // Lets tests and recovery code put the value back in order after a failure was reported.
  void clear_poison() { poisoned_ = false; }

private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_ = false;
  std::uint64_t times_locked_ = 0; // under mutex_
  T value_{};
};

} // namespace tessaline
