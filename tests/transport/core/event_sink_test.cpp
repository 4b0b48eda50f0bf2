#include "transport/core/event_sink.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"

namespace tessaline::transport {
namespace {

TransportEvent pen(std::uint32_t tick) {
  protocol::PenEvent event;
  event.tick = tick;
  return TransportEvent{TransportEvent::Pen{event}};
}

template <typename T> T run(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> out;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr error, T value) {
    if (error)
      std::rethrow_exception(error);
    out = std::move(value);
  });
  io.restart();
  io.run();
  EXPECT_TRUE(out);
  return std::move(*out);
}

TEST(EventChannel, OptionalPenSendReturnsUndeliveredAtOnceWhenFull) {
  asio::io_context io;
  auto channel = make_event_channel();
  for (std::uint32_t i = 0; i < 16; ++i) {
    auto sent = run(io, send_pen_event(channel.sink, pen(i), false));
    ASSERT_TRUE(sent);
    ASSERT_TRUE(*sent);
  }
  auto dropped = run(io, send_pen_event(channel.sink, pen(16), false));
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(*dropped);
  EXPECT_EQ(channel.receiver.size(), 16u);
}

TEST(EventChannel, RequiredSendWaitsUntilTheCoordinatorTakesOne) {
  asio::io_context io;
  auto channel = make_event_channel();
  for (std::uint32_t i = 0; i < 16; ++i)
    ASSERT_EQ(channel.sink->sender().try_send(pen(i)), channels::TrySend::Sent);

  std::optional<TransportResult<bool>> result;
  asio::co_spawn(io, send_pen_event(channel.sink, pen(16), true),
                 [&](std::exception_ptr, TransportResult<bool> r) { result = std::move(r); });
  io.poll();
  EXPECT_FALSE(result); // parked: the channel is full
  EXPECT_EQ(channel.receiver.size(), 16u);

  auto first = channel.receiver.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, pen(0));
  io.restart();
  io.run();
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result);
  EXPECT_TRUE(**result);
  EXPECT_EQ(channel.receiver.size(), 16u);
  for (std::uint32_t i = 1; i <= 16; ++i)
    EXPECT_EQ(channel.receiver.try_recv(), pen(i)); // in order
}

TEST(EventChannel, BothSendsFailOnceTheReceiverIsDropped) {
  asio::io_context io;
  auto channel = make_event_channel();
  for (std::uint32_t i = 0; i < 16; ++i)
    ASSERT_EQ(channel.sink->sender().try_send(pen(i)), channels::TrySend::Sent);

  // One required send already waiting when the receiver goes: it fails too.
  std::optional<TransportResult<void>> waiting;
  asio::co_spawn(io, send_transport_event(channel.sink, TransportEvent{TransportEvent::Connected{"iPad (USB)"}}),
                 [&](std::exception_ptr, TransportResult<void> r) { waiting = std::move(r); });
  io.poll();
  EXPECT_FALSE(waiting);
  { auto gone = std::move(channel.receiver); }
  io.restart();
  io.run();
  ASSERT_TRUE(waiting);
  ASSERT_FALSE(*waiting);
  EXPECT_EQ(waiting->error().message(), "transport event receiver closed");

  for (bool must_deliver : {false, true}) {
    auto sent = run(io, send_pen_event(channel.sink, pen(99), must_deliver));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "transport event receiver closed");
  }
  auto sent = run(io, send_transport_event(channel.sink, TransportEvent{TransportEvent::Latency{12.5}}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), TransportError::other("transport event receiver closed"));
}

TEST(QueueDropLog, LogsAtPowersOfTwo) {
  testing::LogCapture log;
  QueueDropLog drops("bluetooth");
  for (int i = 0; i < 20; ++i)
    drops.note_drop();
  EXPECT_EQ(drops.dropped(), 20u);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning [bluetooth] coordinator queue full, dropped 1",
                             "warning [bluetooth] coordinator queue full, dropped 2",
                             "warning [bluetooth] coordinator queue full, dropped 4",
                             "warning [bluetooth] coordinator queue full, dropped 8",
                             "warning [bluetooth] coordinator queue full, dropped 16",
                         }));
  QueueDropLog wifi("wifi");
  wifi.note_drop();
  EXPECT_EQ(log.lines().back(), "warning [wifi] coordinator queue full, dropped 1");
}

} // namespace
} // namespace tessaline::transport
