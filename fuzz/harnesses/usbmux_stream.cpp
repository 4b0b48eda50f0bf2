// The multiplexer service's stream as the cable transport reads it, over a real loopback connection. Each message of
// the input is one write of the service, so packets arrive cut at every point; the service then closes its end. The
// stream is read packet after packet, and once more (on a connection of its own) as a reply that ends its
// connection. Both readers take the same first packet, and the packets read are the stream's bytes as they came.
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "fuzz/support/fuzz_input.hpp"
#include "fuzz/support/loopback_pair.hpp"
#include "transport/usb/usbmux_packet.hpp"

namespace {

using namespace tessaline;
using asio::ip::tcp;

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<void> play_service(tcp::socket& socket, std::vector<fuzz::Bytes> writes) {
  for (const fuzz::Bytes write : writes) {
    auto [error, written] = co_await asio::async_write(socket, asio::buffer(write.data(), write.size()), use_tuple);
    if (error)
      break;
  }
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> read_packets(tcp::socket& socket, std::vector<usb::UsbMuxRawPacket>& packets) {
  for (;;) {
    auto packet = co_await usb::read_usbmux_raw_packet(socket);
    if (!packet)
      co_return;
    packets.push_back(std::move(*packet));
  }
}

asio::awaitable<void> read_whole(tcp::socket& socket, std::optional<usb::UsbMuxRawPacket>& reply) {
  auto packet = co_await usb::read_usbmux_reply_whole(socket);
  if (packet)
    reply = std::move(*packet);
}

// The stream as the service wrote it.
std::vector<std::uint8_t> joined(const std::vector<fuzz::Bytes>& writes) {
  std::vector<std::uint8_t> bytes;
  for (const fuzz::Bytes write : writes)
    bytes.insert(bytes.end(), write.begin(), write.end());
  return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto writes = fuzz::split_messages({data, size});
  asio::io_context io;
  auto [service, transport] = fuzz::loopback_pair(io);
  auto [reply_service, reply_transport] = fuzz::loopback_pair(io);
  if (!transport.is_open() || !reply_transport.is_open())
    return 0;

  std::vector<usb::UsbMuxRawPacket> packets;
  std::optional<usb::UsbMuxRawPacket> reply;
  asio::co_spawn(io, play_service(service, writes), asio::detached);
  asio::co_spawn(io, read_packets(transport, packets), asio::detached);
  asio::co_spawn(io, play_service(reply_service, writes), asio::detached);
  asio::co_spawn(io, read_whole(reply_transport, reply), asio::detached);
  io.run();

  const auto stream = joined(writes);
  std::size_t at = 0;
  for (const auto& packet : packets) {
    fuzz::require(stream.size() - at >= usb::usbmux_header_size + packet.body.size(), "a packet is what was sent");
    std::array<std::uint8_t, usb::usbmux_header_size> head{};
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), head.size(), head.begin());
    const auto header = usb::decode_usbmux_header(head);
    fuzz::require(header.tag == packet.tag && header.length == usb::usbmux_header_size + packet.body.size(),
                  "a packet is as long as its header says");
    fuzz::require(std::equal(packet.body.begin(), packet.body.end(),
                             stream.begin() + static_cast<std::ptrdiff_t>(at + usb::usbmux_header_size)),
                  "a packet's body is the bytes after its header");
    at += header.length;
  }
  fuzz::require(reply.has_value() == !packets.empty(), "both readers take a first packet, or neither");
  if (reply)
    fuzz::require(reply->tag == packets.front().tag && reply->body == packets.front().body,
                  "both readers take the same first packet");
  for (auto* socket : {&service, &transport, &reply_service, &reply_transport})
    fuzz::close_at_once(*socket);
  return 0;
}
