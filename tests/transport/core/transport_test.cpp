#include "transport/core/transport.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace tessaline::transport {
namespace {

// Implements only what has no default, so every call below reaches the interface's defaults.
class BareTransport final : public Transport {
public:
  asio::awaitable<TransportResult<void>> start() const override { co_return transport_error("not used"); }
  asio::awaitable<void> stop() const override { co_return; }
  LiveSession live_session() const override { return {}; }
  void set_event_sink(SharedEventSink) const override {}
  TransportResult<void> confirm_pairing(std::string) const override { return transport_error("not used"); }
  TransportResult<void> cancel_pairing(std::string) const override { return transport_error("not used"); }
  TransportResult<void> publish_active_area(protocol::ActiveArea) const override { return {}; }
};

// A transport whose refresh is its own, to see that the default resume awaits it.
class RefreshingTransport final : public Transport {
public:
  asio::awaitable<TransportResult<void>> start() const override { co_return TransportResult<void>{}; }
  asio::awaitable<TransportResult<void>> refresh() const override {
    ++refreshes;
    co_return transport_error("refresh ran");
  }
  asio::awaitable<void> stop() const override { co_return; }
  LiveSession live_session() const override { return {}; }
  void set_event_sink(SharedEventSink) const override {}
  TransportResult<void> confirm_pairing(std::string) const override { return {}; }
  TransportResult<void> cancel_pairing(std::string) const override { return {}; }
  TransportResult<void> publish_active_area(protocol::ActiveArea) const override { return {}; }
  mutable int refreshes = 0;
};

template <typename T> std::optional<T> run_first_poll(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr error, T value) {
    if (error)
      std::rethrow_exception(error);
    out = std::move(value);
  });
  io.poll(); // no waiting: whatever completes here completed without a wait
  return out;
}

TEST(Transport, AsyncDefaultsCompleteAtOnce) {
  const BareTransport transport;
  auto refreshed = run_first_poll(transport.refresh());
  ASSERT_TRUE(refreshed);
  EXPECT_TRUE(*refreshed);
  auto resumed = run_first_poll(transport.resume());
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(*resumed);

  asio::io_context io;
  bool settled = false;
  asio::co_spawn(io, transport.settle(), [&](std::exception_ptr) { settled = true; });
  io.poll();
  EXPECT_TRUE(settled);
}

TEST(Transport, DefaultResumeAwaitsRefresh) {
  const RefreshingTransport transport;
  auto resumed = run_first_poll(transport.resume());
  ASSERT_TRUE(resumed);
  ASSERT_FALSE(*resumed);
  EXPECT_EQ(resumed->error().message(), "refresh ran");
  EXPECT_EQ(transport.refreshes, 1);
}

TEST(Transport, SyncDefaultsFailWithTheirTexts) {
  const BareTransport transport;
  const Transport& base = transport;
  EXPECT_EQ(base.notify_forgotten(PeerId{}).error().message(), "no active authenticated wireless link");
  std::string id(64, 'd');
  EXPECT_EQ(base.select_device(std::move(id)).error().message(), "device selection is unsupported by this transport");
  EXPECT_EQ(base.clear_device_selection().error().message(), "device selection is unsupported by this transport");
  EXPECT_EQ(base.select_device("tablet").error(),
            TransportError::other("device selection is unsupported by this transport"));
}

} // namespace
} // namespace tessaline::transport
