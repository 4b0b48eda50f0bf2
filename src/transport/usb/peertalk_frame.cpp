#include "transport/usb/peertalk_frame.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "support/time_limit.hpp"

namespace tessaline::usb {
namespace {

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::uint32_t usb_trust_type = static_cast<std::uint32_t>(protocol::ControlKind::UsbTrust);

void put_be32(std::uint8_t* out, std::uint32_t value) {
  for (int index = 0; index < 4; ++index)
    out[index] = static_cast<std::uint8_t>(value >> (24 - 8 * index));
}

std::uint32_t get_be32(const std::uint8_t* in) {
  return (static_cast<std::uint32_t>(in[0]) << 24) | (static_cast<std::uint32_t>(in[1]) << 16) |
         (static_cast<std::uint32_t>(in[2]) << 8) | static_cast<std::uint32_t>(in[3]);
}

std::unexpected<UsbError> payload_too_large(std::uint64_t size) {
  return usb_failure(UsbErrorKind::Other, fmt::format("Peertalk payload too large: {} bytes", size));
}

} // namespace

std::array<std::uint8_t, peertalk_header_size> encode_peertalk_header(const PeertalkHeader& header) {
  std::array<std::uint8_t, peertalk_header_size> bytes{};
  put_be32(bytes.data(), header.version);
  put_be32(bytes.data() + 4, header.type);
  put_be32(bytes.data() + 8, header.tag);
  put_be32(bytes.data() + 12, header.payload_size);
  return bytes;
}

PeertalkHeader decode_peertalk_header(std::span<const std::uint8_t, peertalk_header_size> bytes) {
  return PeertalkHeader{get_be32(bytes.data()), get_be32(bytes.data() + 4), get_be32(bytes.data() + 8),
                        get_be32(bytes.data() + 12)};
}

UsbResult<void> check_peertalk_header(const PeertalkHeader& header) {
  if (header.version != peertalk_version) {
    return usb_failure(UsbErrorKind::Other, fmt::format("unsupported Peertalk frame version {}", header.version));
  }
  if (!protocol::control_kind_from_byte(header.type <= 0xFF ? static_cast<std::uint8_t>(header.type) : 0)) {
    return usb_failure(UsbErrorKind::Other, fmt::format("unknown Peertalk frame type {}", header.type));
  }
  if (header.type == usb_trust_type) {
    if (header.payload_size > peertalk_max_trust_payload || header.tag != 0) {
      return usb_failure(UsbErrorKind::UsbHandshake, "Invalid USB trust frame");
    }
  } else if (header.payload_size > peertalk_max_payload) {
    return payload_too_large(header.payload_size);
  }
  return {};
}

asio::awaitable<UsbResult<bool>> read_peertalk_frame_into(asio::ip::tcp::socket& stream, PeertalkFrame& frame) {
  std::array<std::uint8_t, peertalk_header_size> head{};
  // One read for the whole header; the end of the stream before its first byte is a clean close between
  // frames, after it a cut header.
  auto [head_error, head_read] = co_await asio::async_read(stream, asio::buffer(head), use_tuple);
  if (head_error == asio::error::eof && head_read == 0)
    co_return false;
  if (head_error)
    co_return std::unexpected(io_error(head_error));

  const PeertalkHeader header = decode_peertalk_header(head);
  if (auto checked = check_peertalk_header(header); !checked)
    co_return std::unexpected(checked.error());

  frame.type = static_cast<std::uint8_t>(header.type);
  // Within the capacity already held this allocates nothing.
  frame.payload.resize(header.payload_size);
  if (!frame.payload.empty()) {
    auto [body_error, body_read] = co_await asio::async_read(stream, asio::buffer(frame.payload), use_tuple);
    if (body_error)
      co_return std::unexpected(io_error(body_error));
  }
  co_return true;
}

asio::awaitable<UsbResult<std::optional<PeertalkFrame>>> read_peertalk_frame(asio::ip::tcp::socket& stream) {
  PeertalkFrame frame;
  auto read = co_await read_peertalk_frame_into(stream, frame);
  if (!read)
    co_return std::unexpected(std::move(read.error()));
  if (!*read)
    co_return std::optional<PeertalkFrame>();
  co_return std::optional<PeertalkFrame>(std::move(frame));
}

asio::awaitable<UsbResult<void>> write_peertalk_frame(asio::ip::tcp::socket& stream, protocol::ControlKind type,
                                                      std::span<const std::uint8_t> payload) {
  const auto head = encode_peertalk_header(PeertalkHeader{peertalk_version, static_cast<std::uint32_t>(type), 0,
                                                          static_cast<std::uint32_t>(payload.size())});
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(payload.data(), payload.size())};
  auto [error, written] = co_await asio::async_write(stream, buffers, use_tuple);
  if (error)
    co_return std::unexpected(io_error(error));
  co_return UsbResult<void>{};
}

asio::awaitable<UsbResult<void>> send_peertalk_frame(asio::ip::tcp::socket& stream, protocol::ControlKind type,
                                                     std::span<const std::uint8_t> payload,
                                                     std::chrono::milliseconds limit, const Clock& clock) {
  if (payload.size() > peertalk_max_payload)
    co_return payload_too_large(payload.size());
  auto sent = co_await with_time_limit(write_peertalk_frame(stream, type, payload), limit, clock);
  if (!sent)
    co_return usb_failure(UsbErrorKind::Other, "USB write timed out");
  co_return *sent;
}

} // namespace tessaline::usb
