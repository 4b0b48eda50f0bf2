/*
 * Exercises a mutex that owns its value and lends it out through a guard. `lock` takes a label,
 * which turns up in the error text, and gives a result that tests false once the lock is poisoned.
 * The cases go from the lock count, through poisoning and repair, to contention between threads.
 */
#include "support/mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tessaline {
namespace {

TEST(Mutex, CountsItsLocksSoAHolderSeesWhetherAnyoneElseHeldIt) {
  Mutex<int> value;
  std::uint64_t seen = 0;
  {
    auto guard = value.lock("value");
    ASSERT_TRUE(guard);
    seen = guard->times_locked();
  }
  {
    auto guard = value.lock("value");
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->times_locked(), seen + 1) << "nobody else in between";
    seen = guard->times_locked();
  }
  { auto other = value.lock("value"); }
  auto guard = value.lock("value");
  ASSERT_TRUE(guard);
  // Two locks since `seen` was stored: `other` and this one. A difference above 1 tells a holder
  // that someone else came between.
  EXPECT_EQ(guard->times_locked(), seen + 2);
}

TEST(Mutex, HolderThatThrowsPoisonsTheLockForEveryLaterCaller) {
  Mutex<std::vector<int>> peers;
  ASSERT_TRUE(peers.lock("trust store"));
  try {
    auto guard = peers.lock("trust store");
    ASSERT_TRUE(guard);
    (*guard)->push_back(1);
    // Unwinding destroys `guard` while the exception is in flight, which poisons the lock. The
    // element pushed before it stays, hence size 1 after the repair.
    throw std::runtime_error("half-way");
  } catch (const std::runtime_error&) {
  }
  auto again = peers.lock("trust store");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "trust store lock poisoned");
  EXPECT_TRUE(peers.is_poisoned());
  peers.clear_poison();
  auto repaired = peers.lock("trust store");
  ASSERT_TRUE(repaired);
  EXPECT_EQ((*repaired)->size(), 1u);
}

TEST(Mutex, GuardMovedOutOfAFunctionStillReleasesAndDoesNotPoison) {
  Mutex<int> counter(0);
  auto take = [&]() { return counter.lock("counter"); };
  {
    auto guard = take();
    ASSERT_TRUE(guard);
    **guard += 1;
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 1000; ++j) {
        auto guard = counter.lock("counter");
        ASSERT_TRUE(guard);
        **guard += 1;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  auto guard = counter.lock("counter");
  ASSERT_TRUE(guard);
  // 1 from the guard `take` returned, plus 8 threads × 1000 increments.
  EXPECT_EQ(**guard, 8001);
  EXPECT_FALSE(counter.is_poisoned());
}

} // namespace
} // namespace tessaline
