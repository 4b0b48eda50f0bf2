#include "transport/core/overlay.hpp"

#include <stdexcept>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace tessaline::transport {
namespace {

protocol::ActiveArea area(double x) {
  protocol::ActiveArea a;
  a.ipad_region.x = x;
  return a;
}

std::vector<double> drain(OverlaySession& session, std::size_t count) {
  asio::io_context io;
  std::vector<double> got;
  asio::co_spawn(
      io,
      [](OverlaySession& session, std::vector<double>& got, std::size_t count) -> asio::awaitable<void> {
        while (got.size() < count) {
          auto next = co_await next_active_area(session);
          EXPECT_TRUE(next);
          if (!next)
            co_return;
          got.push_back(next->ipad_region.x);
        }
      }(session, got, count),
      [](std::exception_ptr error) {
        if (error)
          std::rethrow_exception(error);
      });
  io.run();
  return got;
}

TEST(Overlay, PublishingWithoutASessionFails) {
  OverlayPublisher publisher;
  EXPECT_EQ(publish_active_area(publisher, area(0)).error().message(), "no iPad overlay session is active");
  {
    auto session = begin_overlay_session(publisher);
    ASSERT_TRUE(session);
    EXPECT_TRUE(publish_active_area(publisher, area(0.5)));
    EXPECT_EQ(drain(*session, 1), std::vector<double>{0.5});
  }
  // The publisher still holds the stale weak reference; the session is gone all the same.
  EXPECT_EQ(publish_active_area(publisher, area(1)).error().message(), "no iPad overlay session is active");
}

TEST(Overlay, ALaggingSessionGetsTheNewestEight) {
  OverlayPublisher publisher;
  auto session = begin_overlay_session(publisher);
  ASSERT_TRUE(session);
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(publish_active_area(publisher, area(i)));
  EXPECT_EQ(drain(*session, 8), (std::vector<double>{3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_TRUE(publish_active_area(publisher, area(11)));
  EXPECT_EQ(drain(*session, 1), std::vector<double>{11});
}

TEST(Overlay, ASecondSessionTakesOver) {
  OverlayPublisher publisher;
  auto first = begin_overlay_session(publisher);
  auto second = begin_overlay_session(publisher);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(publish_active_area(publisher, area(2)));
  EXPECT_EQ(drain(*second, 1), std::vector<double>{2});
  EXPECT_FALSE(first->receiver.poll()); // nothing reached the first
}

TEST(Overlay, ClosedChannelEndsTheSession) {
  OverlayPublisher publisher;
  auto session = begin_overlay_session(publisher);
  ASSERT_TRUE(session);
  { auto gone = std::move(session->sender); }
  asio::io_context io;
  std::optional<TransportResult<protocol::ActiveArea>> next;
  asio::co_spawn(io, next_active_area(*session),
                 [&](std::exception_ptr, TransportResult<protocol::ActiveArea> r) { next = std::move(r); });
  io.run();
  ASSERT_TRUE(next);
  ASSERT_FALSE(*next);
  EXPECT_EQ(next->error().message(), "active-area overlay channel closed");
}

TEST(Overlay, PoisonedPublisherLockFails) {
  OverlayPublisher publisher;
  try {
    auto slot = publisher.session.lock("active-area publisher");
    ASSERT_TRUE(slot);
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(begin_overlay_session(publisher).error().message(), "active-area publisher lock poisoned");
  EXPECT_EQ(publish_active_area(publisher, area(0)).error().message(), "active-area publisher lock poisoned");
}

} // namespace
} // namespace tessaline::transport
