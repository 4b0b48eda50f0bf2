#include "transport/protocol/hello_message.hpp"

#include <algorithm>

#include "transport/protocol/byte_order.hpp"

namespace tessaline::protocol {

FrameResult<HelloMessage> decode_hello(std::span<const std::uint8_t> body) {
  if (body.size() < hello_size)
    return frame_error(FrameError::Truncated{hello_size, body.size()});
  if (!std::equal(hello_magic.begin(), hello_magic.end(), body.begin()))
    return frame_error(FrameError::BadMagic{});
  const std::uint8_t side = body[6];
  if (side > 2)
    return frame_error(FrameError::UnknownTag{"Side", side});
  const std::uint8_t pencil = body[12];
  if (pencil < 1 || pencil > 4)
    return frame_error(FrameError::UnknownTag{"PencilType", pencil});
  HelloMessage hello;
  hello.version = bytes::read_u16(body, 4);
  hello.side = static_cast<Side>(side);
  hello.width = bytes::read_u16(body, 8);
  hello.height = bytes::read_u16(body, 10);
  hello.pencil_type = static_cast<PencilType>(pencil);
  hello.opaque = body[13];
  return hello;
}

std::array<std::uint8_t, hello_size> encode_hello(const HelloMessage& hello) {
  std::array<std::uint8_t, hello_size> out{};
  std::copy(hello_magic.begin(), hello_magic.end(), out.begin());
  bytes::write_u16(out, 4, hello.version);
  out[6] = static_cast<std::uint8_t>(hello.side);
  bytes::write_u16(out, 8, hello.width);
  bytes::write_u16(out, 10, hello.height);
  out[12] = static_cast<std::uint8_t>(hello.pencil_type);
  out[13] = hello.opaque;
  return out;
}

HelloMessage receiver_hello(HelloLink link) {
  HelloMessage hello;
  hello.version = 2;
  hello.side = Side::Receiver;
  if (link == HelloLink::Usb) {
    hello.pencil_type = PencilType::Pencil1;
    hello.opaque = 4;
  } else {
    hello.pencil_type = PencilType::Pro;
    hello.opaque = 3;
  }
  return hello;
}

std::string_view side_name(Side side) {
  switch (side) {
  case Side::Ipad:
    return "Ipad";
  case Side::Unused:
    return "Unused";
  case Side::Receiver:
    return "Receiver";
  }
  return "";
}

std::string_view pencil_type_name(PencilType type) {
  switch (type) {
  case PencilType::Pencil1:
    return "Pencil1";
  case PencilType::Pencil2:
    return "Pencil2";
  case PencilType::Pro:
    return "Pro";
  case PencilType::UsbC:
    return "UsbC";
  }
  return "";
}

} // namespace tessaline::protocol
