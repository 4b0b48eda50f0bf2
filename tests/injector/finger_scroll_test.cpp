/*
 * Checks how a vertical finger scroll becomes wheel commands. Begin sets a reference position,
 * later samples turn their travel into wheel units at 1200 per full height, and End sends its last
 * travel and clears the accumulator. Whole units are sent and the fraction waits in remainder, so
 * slow scrolling is not lost. Samples without a reference, outside 0 to 1 or marked for discarding
 * send nothing.
 */
#include "injector/finger_scroll.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tessaline::injector {
namespace {

using T = SampleKind;

FingerEvent scroll(T type, double y) { return FingerEvent{.type = type, .y = y}; }

// Takes natural before discard, the other way round from scroll_step, because more tests set it.
std::optional<InjectorCommand> feed(ScrollAccumulator& acc, T type, double y, bool natural = false,
                                    bool discard = false) {
  return scroll_step(acc, scroll(type, y), discard, natural);
}

TEST(FingerScroll, FractionsCarryOverBetweenEvents) {
  ScrollAccumulator acc;
  EXPECT_EQ(feed(acc, T::FingerScrollBegin, 0.50), std::nullopt);
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.5008), std::nullopt);
  // 0.0008 * 1200 = 0.96, short of a whole unit. The next sample makes it 1.92: one unit is sent
  // and 0.92 stays. The remainder keeps the sign of the finger's travel, while the command's sign
  // is flipped unless natural is set.
  EXPECT_NEAR(acc.remainder, 0.96, 1e-9);
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.5016), wheel_command(-1));
  EXPECT_NEAR(acc.remainder, 0.92, 1e-9);
  EXPECT_DOUBLE_EQ(acc.last, 0.5016);
}

TEST(FingerScroll, AFullHeightIsTwelveHundredWheelUnits) {
  struct Case {
    double from, to;
    bool natural;
    std::int32_t delta;
  };
  for (const Case& c : {Case{0.0, 1.0, false, -1200}, Case{0.0, 1.0, true, 1200}, Case{1.0, 0.0, false, 1200},
                        Case{0.5, 0.6, true, 120}, Case{0.6, 0.5, true, -120}}) {
    ScrollAccumulator acc;
    feed(acc, T::FingerScrollBegin, c.from, c.natural);
    const auto wheel = feed(acc, T::FingerScroll, c.to, c.natural);
    ASSERT_TRUE(wheel);
    EXPECT_EQ(wheel->kind, CommandKind::Wheel);
    // A tolerance of 1, because 0.6 - 0.5 falls just short of 0.1 in floating point and truncates
    // to 119.
    EXPECT_NEAR(std::get<WheelValues>(wheel->values).delta, c.delta, 1) << c.from << " to " << c.to;
  }
}

TEST(FingerScroll, SmallMovesTruncateTowardsZeroInBothDirections) {
  ScrollAccumulator acc;
  feed(acc, T::FingerScrollBegin, 0.5);
  // -0.96 must send nothing; rounding down would already send a unit here.
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.4992), std::nullopt);
  EXPECT_NEAR(acc.remainder, -0.96, 1e-9);
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.4984), wheel_command(1));
}

TEST(FingerScroll, EndSendsItsOwnTravelThenDropsTheRemainder) {
  ScrollAccumulator acc;
  feed(acc, T::FingerScrollBegin, 0.5);
  feed(acc, T::FingerScroll, 0.5008);
  // 0.96 + 0.96 = 1.92 sends one unit, and the 0.92 left over is dropped.
  EXPECT_EQ(feed(acc, T::FingerScrollEnd, 0.5016), wheel_command(-1));
  EXPECT_FALSE(acc.active);
  EXPECT_FALSE(acc.has_last);
  EXPECT_EQ(acc.remainder, 0.0);
  // The next scroll starts without the old fraction: 0.96 units again send nothing.
  feed(acc, T::FingerScrollBegin, 0.5);
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.5008), std::nullopt);
}

TEST(FingerScroll, ScrollWithoutABeginProducesNothingUntilTheNextBegin) {
  ScrollAccumulator acc;
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.1), std::nullopt);
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.9), std::nullopt);
  EXPECT_EQ(feed(acc, T::FingerScrollEnd, 0.2), std::nullopt);
  // Samples before a Begin leave no trace, not even a position that a later one could be measured
  // from.
  EXPECT_EQ(acc, ScrollAccumulator{});
  feed(acc, T::FingerScrollBegin, 0.1);
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.2), wheel_command(-120));
}

TEST(FingerScroll, PositionsOutsideTheUnitRangeAreNeverUsed) {
  ScrollAccumulator acc;
  feed(acc, T::FingerScrollBegin, 1.5); // active, but no reference
  EXPECT_TRUE(acc.active);
  EXPECT_FALSE(acc.has_last);
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.5), std::nullopt);

  ScrollAccumulator other;
  feed(other, T::FingerScrollBegin, 0.5);
  EXPECT_EQ(feed(other, T::FingerScroll, -0.1), std::nullopt);
  EXPECT_EQ(feed(other, T::FingerScroll, 1.0 / 0.0), std::nullopt);
  EXPECT_DOUBLE_EQ(other.last, 0.5);
  // The refused samples did not move the reference: 0.625 - 0.5 = 0.125 of the height is 150
  // units.
  EXPECT_EQ(feed(other, T::FingerScroll, 0.625), wheel_command(-150));
}

TEST(FingerScroll, ASecondBeginKeepsTheReference) {
  ScrollAccumulator acc;
  feed(acc, T::FingerScrollBegin, 0.5);
  feed(acc, T::FingerScrollBegin, 0.9);
  // A Begin during a scroll is no new start, and the jump to 0.9 is not taken over.
  EXPECT_DOUBLE_EQ(acc.last, 0.5);
}

TEST(FingerScroll, DiscardSwallowsInputAndForgetsTheReference) {
  ScrollAccumulator acc;
  acc.skip_reference = true;
  EXPECT_EQ(feed(acc, T::FingerScrollBegin, 0.5, false, true), std::nullopt);
  EXPECT_TRUE(acc.active);
  // A discarded Begin still uses up the flag and makes the scroll active.
  EXPECT_FALSE(acc.skip_reference);
  EXPECT_FALSE(acc.has_last);

  ScrollAccumulator live;
  feed(live, T::FingerScrollBegin, 0.5);
  feed(live, T::FingerScroll, 0.5008);
  EXPECT_EQ(feed(live, T::FingerScroll, 0.9, false, true), std::nullopt);
  EXPECT_FALSE(live.has_last);
  // The 0.96 gathered before is gone too, so it cannot leak into a later scroll.
  EXPECT_EQ(live.remainder, 0.0);
  EXPECT_TRUE(live.active);
  // Without a reference, a later scroll that is not discarded sends nothing either.
  EXPECT_EQ(feed(live, T::FingerScroll, 0.1), std::nullopt);
  EXPECT_EQ(feed(live, T::FingerScrollEnd, 0.1, false, true), std::nullopt);
  // A discarded End must still end the scroll.
  EXPECT_FALSE(live.active);
}

TEST(FingerScroll, SkipReferenceMakesTheNextBeginTakeNoPosition) {
  ScrollAccumulator acc;
  acc.skip_reference = true;
  feed(acc, T::FingerScrollBegin, 0.5);
  EXPECT_TRUE(acc.active);
  EXPECT_FALSE(acc.has_last);
  // The flag covers one Begin and is then cleared.
  EXPECT_FALSE(acc.skip_reference);
  EXPECT_EQ(feed(acc, T::FingerScroll, 0.9), std::nullopt);
}

TEST(FingerScroll, OtherEventsGiveNoInput) {
  ScrollAccumulator acc;
  feed(acc, T::FingerScrollBegin, 0.1);
  const ScrollAccumulator before = acc;
  for (T type : {T::Move, T::TipDown, T::TipUp, T::HoverExit})
    EXPECT_EQ(feed(acc, type, 0.9), std::nullopt);
  EXPECT_EQ(acc, before);
}

} // namespace
} // namespace tessaline::injector
