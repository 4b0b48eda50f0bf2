#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "transport/protocol/frame_error.hpp"

namespace tessaline::protocol {

// Who sent a Hello: the iPad sends Ipad, the receiver Receiver; Unused passes the decoder but
// no one produces it.
enum class Side : std::uint8_t { Ipad = 0, Unused = 1, Receiver = 2 };

enum class PencilType : std::uint8_t { Pencil1 = 1, Pencil2 = 2, Pro = 3, UsbC = 4 };

struct HelloMessage {
  std::uint16_t version = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t opaque = 0;
  PencilType pencil_type = PencilType::Pencil1;
  Side side = Side::Ipad;

  bool operator==(const HelloMessage&) const = default;
};

inline constexpr std::size_t hello_size = 16;
inline constexpr std::array<std::uint8_t, 4> hello_magic = {'T', 'S', 'L', 'N'};

// Reads the first 16 bytes; extra bytes are ignored here (the transports insist on exactly 16).
FrameResult<HelloMessage> decode_hello(std::span<const std::uint8_t> body);

// 16 bytes: magic, the fields, zeros in the reserved bytes 7, 14 and 15.
std::array<std::uint8_t, hello_size> encode_hello(const HelloMessage& hello);

// The links over which the receiver sends its own Hello; they differ only in (PencilType, opaque).
enum class HelloLink { Usb, Wifi };

// Version 2, surface 0 x 0, side Receiver, and (Pencil1, 4) over the cable or (Pro, 3) over Wi-Fi.
HelloMessage receiver_hello(HelloLink link);

std::string_view side_name(Side side);
std::string_view pencil_type_name(PencilType type);

} // namespace tessaline::protocol
