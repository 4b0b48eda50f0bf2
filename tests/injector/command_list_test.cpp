#include "injector/injector_command.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "injector/mapping.hpp"
#include "injector/pen_planner.hpp"

// Counts this binary's allocations, so a test can see that planning a sample makes none. Every form that is not
// over-aligned is replaced together, so what one of them allocates another one frees (the sanitizers check that).
namespace {
std::atomic<long> allocations{0};

void* counted_allocation(std::size_t size) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* counted_or_thrown(std::size_t size) {
  if (void* memory = counted_allocation(size))
    return memory;
  throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return counted_or_thrown(size); }
void* operator new[](std::size_t size) { return counted_or_thrown(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace tessaline::injector {
namespace {

TEST(CommandList, KeepsItsCommandsInOrderAndComparesThem) {
  CommandList list{ensure_pen_device_command(), pen_hover_command(1, 2, 3, 4)};
  list.push_back(pen_leave_command(3, 4));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], pen_hover_command(1, 2, 3, 4));
  EXPECT_EQ(list.back(), pen_leave_command(3, 4));

  const CommandList more{release_pen_device_command()};
  list.insert(list.end(), more.begin(), more.end());
  EXPECT_EQ(list, (CommandList{ensure_pen_device_command(), pen_hover_command(1, 2, 3, 4), pen_leave_command(3, 4),
                               release_pen_device_command()}));
  list.erase(list.begin() + 1);
  EXPECT_EQ(list, (CommandList{ensure_pen_device_command(), pen_leave_command(3, 4), release_pen_device_command()}));
  EXPECT_NE(list, (CommandList{ensure_pen_device_command(), pen_leave_command(3, 4)}));
  EXPECT_TRUE(CommandList{}.empty());
}

TEST(CommandList, HoldsItsCapacityAndEndsTheProcessBeyondIt) {
  CommandList full;
  for (std::size_t i = 0; i < CommandList::capacity; ++i)
    full.push_back(wheel_command(static_cast<std::int32_t>(i)));
  EXPECT_EQ(full.size(), CommandList::capacity);
  EXPECT_EQ(full.back(), wheel_command(static_cast<std::int32_t>(CommandList::capacity - 1)));
  EXPECT_DEATH(full.push_back(wheel_command(99)), "a plan made more commands than a command list holds");
}

TEST(CommandList, PlanningAStrokeAllocatesNothing) {
  const Mapping mapping{.ipad_region = {0, 0, 1, 1}, .display_region = {0, 0, 1, 1}, .bounds = {0, 0, 1920, 1080}};
  const std::vector<DisplayBounds> displays{{0, 0, 1920, 1080, 96}};
  PenState state;
  std::size_t planned = 0;
  const long before = allocations.load();
  for (int i = 0; i < 64; ++i) {
    const SampleKind kind = i == 0 ? SampleKind::TipDown : (i == 63 ? SampleKind::TipUp : SampleKind::Move);
    const PenEventInput sample{
        .type = kind, .flags = 0, .x = 0.5F, .y = i / 64.0F, .force = 0.5F, .altitude = 1, .azimuth = 0};
    planned += plan_pen_absolute(state, {}, mapping, sample).size();
  }
  planned += end_pen_session(state, displays).size();
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_GE(planned, 64u);
  // The count does see an allocation.
  const auto probe = std::make_unique<int>(1);
  EXPECT_EQ(allocations.load() - before, 1);
}

} // namespace
} // namespace tessaline::injector
