// Peertalk frames as a cabled iPad sends them, through the session's handling of every frame kind: a real
// loopback connection carries a valid Hello and then the input as the rest of the stream; the session's answers are
// read and dropped, its events taken as the coordinator would.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/loopback_pair.hpp"
#include "support/clock.hpp"
#include "support/crypto/random_source.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/usb_session.hpp"

namespace {

using namespace tessaline;
using asio::ip::tcp;

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// A Hello frame from an iPad of protocol version 2 with a 2732 x 2048 surface.
std::vector<std::uint8_t> hello_frame() {
  protocol::HelloMessage hello;
  hello.version = usb::usb_protocol_version;
  hello.width = 2732;
  hello.height = 2048;
  hello.pencil_type = protocol::PencilType::Pencil2;
  hello.side = protocol::Side::Ipad;
  const auto body = protocol::encode_hello(hello);
  const auto header = usb::encode_peertalk_header(
      {usb::peertalk_version, static_cast<std::uint32_t>(protocol::ControlKind::Hello), 0, protocol::hello_size});
  std::vector<std::uint8_t> frame(header.begin(), header.end());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

asio::awaitable<void> play_ipad(tcp::socket& socket, const std::vector<std::uint8_t>& stream) {
  co_await asio::async_write(socket, asio::buffer(stream), use_tuple);
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> discard_answers(tcp::socket& socket) {
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    auto [error, read] = co_await socket.async_read_some(asio::buffer(buffer), use_tuple);
    if (error)
      co_return;
  }
}

asio::awaitable<void> take_events(channels::Receiver<transport::TransportEvent>& events) {
  for (;;) {
    auto event = co_await events.recv();
    if (!event)
      co_return;
  }
}

asio::awaitable<void> run_session(tcp::socket& tunnel, usb::UsbSessionContext context, asio::io_context& io) {
  (void)co_await usb::run_usb_session(tunnel, std::move(context));
  io.stop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = fuzz::silence_logs();
  (void)quiet;
  std::vector<std::uint8_t> stream = hello_frame();
  stream.insert(stream.end(), data, data + size);

  asio::io_context io;
  auto [ipad, tunnel] = fuzz::loopback_pair(io);
  if (!tunnel.is_open())
    return 0;

  auto channel = transport::make_event_channel();
  auto store = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{0xA0, 0xA1});
  const protocol::PeerSigningKey receiver_key{7, 7, 7};
  auto shared = std::make_shared<usb::UsbSharedState>(
      std::vector<usb::UsbTrustRoute>{usb::UsbTrustRoute{store, receiver_key, 0}});
  auto overlay = std::make_shared<transport::OverlayPublisher>();
  ManualClock clock;
  crypto::DeterministicRandomSource random(3);
  usb::UsbSessionContext context{channel.sink, overlay, shared,  usb::UsbDeviceEntry{"fuzzed-device", 7},
                                 std::nullopt, &clock,  &random, {}};
  channel.sink.reset(); // the session's copy is the only sender: its end closes the events

  asio::co_spawn(io, run_session(tunnel, std::move(context), io), asio::detached);
  asio::co_spawn(io, play_ipad(ipad, stream), asio::detached);
  asio::co_spawn(io, discard_answers(ipad), asio::detached);
  asio::co_spawn(io, take_events(channel.receiver), asio::detached);
  io.run();

  fuzz::close_at_once(ipad);
  fuzz::close_at_once(tunnel);
  return 0;
}
