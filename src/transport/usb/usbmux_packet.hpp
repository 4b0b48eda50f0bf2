#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "transport/usb/property_list.hpp"
#include "transport/usb/usb_error.hpp"

namespace tessaline::usb {

inline constexpr std::size_t usbmux_header_size = 16;
// The whole packet, header included: 1 MiB.
inline constexpr std::uint32_t usbmux_max_packet_length = 1'048'576;
inline constexpr std::uint32_t usbmux_protocol_version = 1;
inline constexpr std::uint32_t usbmux_plist_message = 8;
inline constexpr std::uint32_t usbmux_request_tag = 1;

// Four little-endian 32-bit fields.
struct UsbMuxHeader {
  std::uint32_t length = 0; // 16 + body length
  std::uint32_t version = usbmux_protocol_version;
  std::uint32_t message = usbmux_plist_message;
  std::uint32_t tag = usbmux_request_tag;
  bool operator==(const UsbMuxHeader&) const = default;
};

std::array<std::uint8_t, usbmux_header_size> encode_usbmux_header(const UsbMuxHeader& header);
UsbMuxHeader decode_usbmux_header(std::span<const std::uint8_t, usbmux_header_size> bytes);

// Header (version 1, message 8, the tag) followed by the body.
std::vector<std::uint8_t> encode_usbmux_packet(std::uint32_t tag, std::string_view body);
std::vector<std::uint8_t> encode_usbmux_packet(std::uint32_t tag, std::span<const std::uint8_t> body);

// The size and type checks on a received header; gives the body length.
UsbResult<std::size_t> check_usbmux_header(const UsbMuxHeader& header);

struct UsbMuxPacket {
  std::uint32_t tag = 0;
  PlistDocument body;
};

// A packet as it came off the socket, its body not yet parsed.
struct UsbMuxRawPacket {
  std::uint32_t tag = 0;
  std::vector<std::uint8_t> body;
};

// Reads one packet's header, its checks and the body into one buffer of the announced size.
asio::awaitable<UsbResult<UsbMuxRawPacket>> read_usbmux_raw_packet(asio::ip::tcp::socket& stream);

// The same for a reply that is the last thing on its connection: reads take as much as the socket holds, so a
// reply that came whole is one read. Bytes after the reply are read and dropped.
asio::awaitable<UsbResult<UsbMuxRawPacket>> read_usbmux_reply_whole(asio::ip::tcp::socket& stream);

// The body parsed as a property list of either form; "invalid plist" if it is none.
UsbResult<UsbMuxPacket> parse_usbmux_packet(const UsbMuxRawPacket& packet);

// Reads one packet: the header, its checks, the body into one buffer of the announced size, and the body
// parsed as a property list of either form. No time limit of its own: callers put one beside it.
asio::awaitable<UsbResult<UsbMuxPacket>> read_usbmux_packet(asio::ip::tcp::socket& stream);

} // namespace tessaline::usb
