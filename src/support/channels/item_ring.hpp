#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tessaline::channels::detail {

// A queue's values in arrival order, in storage kept from one value to the next: a queue that is filled and
// emptied a value at a time, as the cable's samples are, allocates nothing once it has held its most. Storage
// larger than `kept_slots` is given back whenever the ring runs empty, so a burst does not hold its memory.
template <typename T> class ItemRing {
public:
  static constexpr std::size_t kept_slots = 64;

  ItemRing() = default;
  ItemRing(ItemRing&& other) noexcept
      : slots_(std::move(other.slots_)), head_(std::exchange(other.head_, 0)), count_(std::exchange(other.count_, 0)) {
    other.slots_.clear();
  }
  ItemRing& operator=(ItemRing&& other) noexcept {
    if (this != &other) {
      slots_ = std::move(other.slots_);
      other.slots_.clear();
      head_ = std::exchange(other.head_, 0);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  ItemRing(const ItemRing&) = delete;
  ItemRing& operator=(const ItemRing&) = delete;

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::size_t slot_count() const { return slots_.size(); }

  // Built in its slot from `value`, with no temporary between.
  template <typename U> void push_back(U&& value) {
    if (count_ == slots_.size())
      grow();
    slots_[(head_ + count_) % slots_.size()].emplace(std::forward<U>(value));
    ++count_;
  }

  // Only when not empty.
  T& front() { return *slots_[head_]; }
  void pop_front() {
    slots_[head_].reset();
    head_ = (head_ + 1) % slots_.size();
    if (--count_ == 0) {
      head_ = 0;
      if (slots_.size() > kept_slots)
        std::vector<std::optional<T>>().swap(slots_);
    }
  }

  void clear() {
    std::vector<std::optional<T>>().swap(slots_);
    head_ = 0;
    count_ = 0;
  }

private:
  void grow() {
    std::vector<std::optional<T>> bigger(std::max<std::size_t>(4, slots_.size() * 2));
    for (std::size_t i = 0; i < count_; ++i)
      bigger[i].emplace(std::move(*slots_[(head_ + i) % slots_.size()]));
    slots_ = std::move(bigger);
    head_ = 0;
  }

  std::vector<std::optional<T>> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

} // namespace tessaline::channels::detail
