/*
 * Frames property-list bodies for the multiplexer with a 16-byte little-endian header, and reads
 * such packets back from a socket. Both readers decode and check a header before any buffer is
 * sized from it, so a peer's announced length is bounded first. read_usbmux_raw_packet takes
 * exactly one packet and leaves later bytes in the socket; read_usbmux_reply_whole reads greedily
 * and so fits only the last reply on a connection. Parsing is a separate step on the raw packet.
 */
#include "transport/usb/usbmux_packet.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace tessaline::usb {
namespace {

// Shifting rather than copying memory makes the result independent of the host's byte order:
// 0x00000110 is written as 10 01 00 00.
void put_le32(std::uint8_t* out, std::uint32_t value) {
  for (int index = 0; index < 4; ++index)
    out[index] = static_cast<std::uint8_t>(value >> (8 * index));
}

std::uint32_t get_le32(const std::uint8_t* in) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
         (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

// With this token an I/O error comes back as a value beside the byte count instead of being
// thrown, so the readers can return it as a UsbResult.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

} // namespace

std::array<std::uint8_t, usbmux_header_size> encode_usbmux_header(const UsbMuxHeader& header) {
  std::array<std::uint8_t, usbmux_header_size> bytes{};
  put_le32(bytes.data(), header.length);
  put_le32(bytes.data() + 4, header.version);
  put_le32(bytes.data() + 8, header.message);
  put_le32(bytes.data() + 12, header.tag);
  return bytes;
}

UsbMuxHeader decode_usbmux_header(std::span<const std::uint8_t, usbmux_header_size> bytes) {
  return UsbMuxHeader{get_le32(bytes.data()), get_le32(bytes.data() + 4), get_le32(bytes.data() + 8),
                      get_le32(bytes.data() + 12)};
}

std::vector<std::uint8_t> encode_usbmux_packet(std::uint32_t tag, std::span<const std::uint8_t> body) {
  // The length field counts the header too: a body of 100 bytes announces 116.
  const UsbMuxHeader header{static_cast<std::uint32_t>(usbmux_header_size + body.size()), usbmux_protocol_version,
                            usbmux_plist_message, tag};
  const auto head = encode_usbmux_header(header);
  std::vector<std::uint8_t> packet(usbmux_header_size + body.size());
  std::copy(head.begin(), head.end(), packet.begin());
  std::copy(body.begin(), body.end(), packet.begin() + usbmux_header_size);
  return packet;
}

std::vector<std::uint8_t> encode_usbmux_packet(std::uint32_t tag, std::string_view body) {
  return encode_usbmux_packet(tag, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

UsbResult<std::size_t> check_usbmux_header(const UsbMuxHeader& header) {
  // The lower bound keeps the subtraction at the end from wrapping: a length of 10 would otherwise
  // give an enormous body size. A length of exactly 16 passes and means an empty body.
  if (header.length < usbmux_header_size || header.length > usbmux_max_packet_length) {
    return usb_failure(UsbErrorKind::UsbMux, fmt::format("invalid usbmux packet size {}", header.length));
  }
  if (header.message != usbmux_plist_message) {
    return usb_failure(UsbErrorKind::UsbMux, fmt::format("unexpected usbmux packet type {}", header.message));
  }
  return header.length - usbmux_header_size;
}

asio::awaitable<UsbResult<UsbMuxRawPacket>> read_usbmux_raw_packet(asio::ip::tcp::socket& stream) {
  std::array<std::uint8_t, usbmux_header_size> head{};
  // async_read completes when the buffer is full or an error ends it, so a connection closed in
  // mid-header arrives here as an error.
  auto [head_error, head_read] = co_await asio::async_read(stream, asio::buffer(head), use_tuple);
  if (head_error)
    co_return std::unexpected(io_error(head_error));

  const UsbMuxHeader header = decode_usbmux_header(head);
  auto body_length = check_usbmux_header(header);
  if (!body_length)
    co_return std::unexpected(body_length.error());

  std::vector<std::uint8_t> body(*body_length);
  if (!body.empty()) {
    auto [body_error, body_read] = co_await asio::async_read(stream, asio::buffer(body), use_tuple);
    if (body_error)
      co_return std::unexpected(io_error(body_error));
  }
  co_return UsbMuxRawPacket{header.tag, std::move(body)};
}

asio::awaitable<UsbResult<UsbMuxRawPacket>> read_usbmux_reply_whole(asio::ip::tcp::socket& stream) {
  // Room for a listing of a few iPads; a longer reply grows the buffer to the size its header announces.
  constexpr std::size_t first_read = 4096;
  std::vector<std::uint8_t> bytes(first_read);
  std::size_t held = 0;
  std::optional<UsbMuxHeader> header;
  std::size_t whole = 0;
  while (!header || held < whole) {
    // Computed anew each round, because the resize below can move the storage. It is never empty:
    // held is below 16 without a header and below whole with one, and the buffer is at least that
    // large.
    const auto space = asio::buffer(bytes.data() + held, bytes.size() - held);
    auto [error, got] = co_await stream.async_read_some(space, use_tuple);
    if (error)
      co_return std::unexpected(io_error(error));
    held += got;
    // The header may arrive in pieces, so it is decoded once, as soon as 16 bytes are held.
    if (!header && held >= usbmux_header_size) {
      header =
          decode_usbmux_header(std::span<const std::uint8_t, usbmux_header_size>(bytes.data(), usbmux_header_size));
      auto body_length = check_usbmux_header(*header);
      if (!body_length)
        co_return std::unexpected(body_length.error());
      whole = usbmux_header_size + *body_length;
      if (bytes.size() < whole)
        bytes.resize(whole);
    }
  }
  // Cuts off unused room and surplus bytes, then the header: an announced length of 500 leaves a
  // body of 484 bytes.
  bytes.resize(whole);
  bytes.erase(bytes.begin(), bytes.begin() + usbmux_header_size);
  co_return UsbMuxRawPacket{header->tag, std::move(bytes)};
}

UsbResult<UsbMuxPacket> parse_usbmux_packet(const UsbMuxRawPacket& packet) {
  auto document = parse_property_list(packet.body);
  if (!document)
    return usb_failure(UsbErrorKind::UsbMux, "invalid plist");
  return UsbMuxPacket{packet.tag, std::move(*document)};
}

asio::awaitable<UsbResult<UsbMuxPacket>> read_usbmux_packet(asio::ip::tcp::socket& stream) {
  auto raw = co_await read_usbmux_raw_packet(stream);
  if (!raw)
    co_return std::unexpected(raw.error());
  co_return parse_usbmux_packet(*raw);
}

} // namespace tessaline::usb
