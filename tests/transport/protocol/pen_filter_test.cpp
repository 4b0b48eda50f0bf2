/*
 * Feeds hand-built pen events to a filter and checks which come out, in what order and with what
 * coordinates. A move is held back inside the filter and leaves with the next event of another
 * type, so tests about moves send such an event to see the result. The filter also keeps the last
 * tick, the last position and the distance from the tip-down point, and the tests read these
 * fields directly. Order matters within a test, since each call builds on the state left by the
 * ones before.
 */
#include "transport/protocol/pen_filter.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::protocol {
namespace {

// The default flags of 2 make an ordinary drawing event: no hover bit (0x08) and neither of the
// bits 0x10 and 0x20 that get a move dropped.
PenEvent event(EventType type, std::uint32_t tick, float x = 0.5f, float y = 0.5f, std::uint8_t flags = 2) {
  PenEvent e;
  e.event_type = type;
  e.tick = tick;
  e.x = x;
  e.y = y;
  e.flags = flags;
  return e;
}

std::vector<std::uint32_t> ticks(const std::vector<PenEvent>& events) {
  std::vector<std::uint32_t> out;
  for (const auto& e : events)
    out.push_back(e.tick);
  return out;
}

TEST(PenFilter, DropsEventsThatArriveOutOfOrderAcrossTheWrap) {
  PenEventFilter filter;
  EXPECT_EQ(ticks(filter.filter(event(EventType::TipDown, 1000))), std::vector<std::uint32_t>{1000});
  EXPECT_TRUE(filter.filter(event(EventType::TipUp, 999)).empty());
  // The dropped event must not move the last tick back to 999.
  EXPECT_EQ(filter.last_tick, 1000u);
  EXPECT_EQ(ticks(filter.filter(event(EventType::TipUp, 1000))), std::vector<std::uint32_t>{1000}); // equal passes

  PenEventFilter wrapping;
  EXPECT_EQ(ticks(wrapping.filter(event(EventType::TipDown, 4294967280u))), std::vector<std::uint32_t>{4294967280u});
  // Ticks compare by wrapped difference: 16 is 32 ticks after 4294967280, though the plain number
  // is smaller. The next event, 4294967290, is then 22 ticks behind 16 and is dropped.
  EXPECT_EQ(ticks(wrapping.filter(event(EventType::TipUp, 16))), std::vector<std::uint32_t>{16});
  EXPECT_TRUE(wrapping.filter(event(EventType::TipUp, 4294967290u)).empty());
}

TEST(PenFilter, DropsMovesNotMeantForThePointer) {
  PenEventFilter filter;
  // Either bit alone is enough, and 0x32 shows that having the drawing bit 0x02 as well does not
  // save the move.
  for (std::uint8_t flags : {0x10, 0x20, 0x32}) {
    EXPECT_TRUE(filter.filter(event(EventType::Move, 5, 0.5f, 0.5f, flags)).empty());
    EXPECT_FALSE(filter.last_tick); // nothing else changed
    EXPECT_FALSE(filter.pending_move);
  }
  EXPECT_EQ(filter.filter(event(EventType::TipDown, 6, 0.5f, 0.5f, 0x30)).size(), 1u); // only moves
}

TEST(PenFilter, HoldsMovesBackUntilAnotherEvent) {
  PenEventFilter filter;
  EXPECT_TRUE(filter.filter(event(EventType::Move, 1, 0.1f)).empty());
  EXPECT_TRUE(filter.filter(event(EventType::Move, 2, 0.2f)).empty());
  EXPECT_TRUE(filter.filter(event(EventType::Move, 3, 0.3f)).empty());
  // A newer move replaces the held one, so of the three only the last, at 0.3, comes out, ahead of
  // the tip-up to keep the order.
  const auto out = filter.filter(event(EventType::TipUp, 4, 0.4f));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].event_type, EventType::Move);
  EXPECT_EQ(out[0].x, 0.3f);
  EXPECT_EQ(out[1].event_type, EventType::TipUp);
  EXPECT_FALSE(filter.pending_move);
  EXPECT_EQ(filter.filter(event(EventType::HoverExit, 5)).size(), 1u);
}

TEST(PenFilter, RejectsAHoverJumpRightAfterTheTipWentDown) {
  struct Case {
    EventType type;
    std::uint8_t flags;
    std::uint32_t ticks_after_anchor;
    bool passes;
  };
  const Case cases[] = {
      {EventType::HoverEnter, 2, 200, false}, {EventType::HoverEnter, 2, 299, false},
      {EventType::HoverEnter, 2, 300, true},  {EventType::Move, 0x0A, 200, false}, // a hover move
      {EventType::Move, 0x02, 200, true}, // a drawing move is never a hover jump
  };
  for (const auto& c : cases) {
    PenEventFilter filter;
    filter.filter(event(EventType::TipDown, 1000, 0.5f, 0.5f));
    filter.filter(event(EventType::Move, 1010, 0.9f, 0.5f)); // 0.4 away: anchor at 1010
    // The pen is now 0.05 from the tip-down point after being 0.4 away. A hover event making this
    // jump is refused until 300 ticks after the anchor.
    auto out = filter.filter(event(c.type, 1010 + c.ticks_after_anchor, 0.55f, 0.5f, c.flags));
    // A move that passed is still held back, so a tip-up has to push it out.
    if (c.type == EventType::Move)
      out = filter.filter(event(EventType::TipUp, 2000));
    // Look for the event by its tick, not by count: the move from tick 1010 may be in the output
    // as well.
    bool released = false;
    for (const auto& e : out)
      released |= e.tick == 1010 + c.ticks_after_anchor;
    EXPECT_EQ(released, c.passes) << event_type_name(c.type) << " +" << c.ticks_after_anchor;
  }
}

TEST(PenFilter, HoverStateTracksTheDistanceFromTheTipDownPoint) {
  PenEventFilter filter;
  filter.filter(event(EventType::HoverEnter, 1, 0.2f, 0.2f));
  EXPECT_FALSE(filter.distance); // no tip down yet
  EXPECT_FALSE(filter.last_position);
  filter.filter(event(EventType::TipDown, 2, 0.2f, 0.2f));
  filter.filter(event(EventType::Move, 3, 0.5f, 0.6f));
  ASSERT_TRUE(filter.distance);
  // Steps of 0.3 and 0.4 give a straight-line distance of 0.5.
  EXPECT_NEAR(*filter.distance, 0.5, 1e-6);
  EXPECT_EQ(filter.anchor_tick, 3u);
  // Tick 600 is 597 after the anchor, past the 300-tick limit, so this hover move is accepted and
  // updates the distance.
  filter.filter(event(EventType::Move, 600, 0.2f, 0.5f, 0x0A));
  EXPECT_NEAR(*filter.distance, 0.3, 1e-6);
  EXPECT_EQ(filter.anchor_tick, 3u); // a hover move leaves the anchor
  filter.filter(event(EventType::HoverExit, 601, 0.9f, 0.9f));
  EXPECT_NEAR(*filter.distance, 0.3, 1e-6);
}

TEST(PenFilter, RotatesATurnedIpad) {
  PenEventFilter filter;
  filter.rotate = true;
  auto pencil = event(EventType::TipDown, 1, 0.25f, 0.75f, 0x02);
  pencil.azimuth = 3.0f;
  auto out = filter.filter(pencil);
  ASSERT_EQ(out.size(), 1u);
  // The turn maps (x, y) to (1 - y, x): here (0.25, 0.75) becomes (0.25, 0.25), and the finger
  // below goes from (0.1, 0.3) to (0.7, 0.1).
  EXPECT_EQ(out[0].x, 0.25f);
  EXPECT_EQ(out[0].y, 0.25f);
  // 3.0 plus a quarter turn is about 4.57, beyond pi, so a full turn is taken off and about -1.71
  // remains.
  EXPECT_FLOAT_EQ(out[0].azimuth, static_cast<float>(3.0 + std::numbers::pi / 2 - 2 * std::numbers::pi));

  auto finger = event(EventType::TipUp, 2, 0.1f, 0.3f, 0x00);
  finger.azimuth = 3.0f;
  out = filter.filter(finger);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0].x, 0.7f);
  EXPECT_FLOAT_EQ(out[0].y, 0.1f);
  EXPECT_EQ(out[0].azimuth, 3.0f); // only the Pencil's azimuth turns

  auto small = event(EventType::TipUp, 3, 0.5f, 0.5f, 0x02);
  small.azimuth = -1.0f;
  EXPECT_FLOAT_EQ(filter.filter(small)[0].azimuth, static_cast<float>(-1.0 + std::numbers::pi / 2));
  // The held-back move is rotated too, and the hover rules use the unrotated positions.
  filter.filter(event(EventType::Move, 4, 0.0f, 1.0f));
  EXPECT_EQ(filter.pending_move->x, 0.0f);
  EXPECT_EQ(filter.pending_move->y, 0.0f);
  EXPECT_EQ(filter.last_position, (PenEventFilter::Position{0.0f, 1.0f}));
}

} // namespace
} // namespace tessaline::protocol
