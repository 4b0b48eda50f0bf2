#include "support/channels/item_ring.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::channels::detail {
namespace {

std::vector<int> drain(ItemRing<int>& ring) {
  std::vector<int> out;
  while (!ring.empty()) {
    out.push_back(ring.front());
    ring.pop_front();
  }
  return out;
}

// Values come out in the order they went in, also once the ring has wrapped and while it grows across the wrap.
TEST(ItemRing, KeepsArrivalOrderAcrossItsWrapAndItsGrowth) {
  ItemRing<int> ring;
  int next = 0;
  std::vector<int> taken;
  // One in, one out: the same few slots, reused.
  for (int i = 0; i < 10; ++i) {
    ring.push_back(next++);
    taken.push_back(ring.front());
    ring.pop_front();
  }
  const auto steady_slots = ring.slot_count();
  EXPECT_EQ(steady_slots, 4u);
  // Three held, then a wrap with more pushed than the slots hold.
  for (int i = 0; i < 3; ++i)
    ring.push_back(next++);
  taken.push_back(ring.front());
  ring.pop_front();
  for (int i = 0; i < 7; ++i)
    ring.push_back(next++);
  EXPECT_EQ(ring.size(), 9u);
  EXPECT_GT(ring.slot_count(), steady_slots);
  for (int value : drain(ring))
    taken.push_back(value);
  std::vector<int> expected;
  for (int i = 0; i < next; ++i)
    expected.push_back(i);
  EXPECT_EQ(taken, expected);
}

TEST(ItemRing, GivesBackStorageBeyondWhatItKeepsOnceEmpty) {
  ItemRing<int> ring;
  for (int i = 0; i < 100; ++i)
    ring.push_back(i);
  EXPECT_GT(ring.slot_count(), ItemRing<int>::kept_slots);
  (void)drain(ring);
  EXPECT_EQ(ring.slot_count(), 0u);

  for (int i = 0; i < 10; ++i)
    ring.push_back(i);
  const auto small = ring.slot_count();
  EXPECT_LE(small, ItemRing<int>::kept_slots);
  EXPECT_EQ(drain(ring).size(), 10u);
  EXPECT_EQ(ring.slot_count(), small) << "small storage stays for the next values";
}

// Moving the ring hands its values over and leaves the source empty, as a receiver that goes away drops its
// values outside the channel's lock.
TEST(ItemRing, AMoveHandsOverTheValuesAndLeavesTheSourceEmpty) {
  ItemRing<std::unique_ptr<int>> ring;
  for (int i = 0; i < 5; ++i)
    ring.push_back(std::make_unique<int>(i));
  ring.pop_front();
  ItemRing<std::unique_ptr<int>> moved;
  moved = std::move(ring);
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.slot_count(), 0u);
  ring.push_back(std::make_unique<int>(9)); // the source is still usable
  EXPECT_EQ(*ring.front(), 9);
  ASSERT_EQ(moved.size(), 4u);
  ItemRing<std::unique_ptr<int>> constructed(std::move(moved));
  EXPECT_TRUE(moved.empty());
  std::vector<int> values;
  while (!constructed.empty()) {
    values.push_back(*constructed.front());
    constructed.pop_front();
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4}));
}

// A value leaves the ring when it is taken, not when its slot is next reused.
TEST(ItemRing, ATakenValueIsDestroyedAtOnce) {
  ItemRing<std::shared_ptr<int>> ring;
  auto value = std::make_shared<int>(1);
  ring.push_back(value);
  EXPECT_EQ(value.use_count(), 2);
  ring.pop_front();
  EXPECT_EQ(value.use_count(), 1);
  ring.push_back(value);
  ring.clear();
  EXPECT_EQ(value.use_count(), 1);
}

} // namespace
} // namespace tessaline::channels::detail
