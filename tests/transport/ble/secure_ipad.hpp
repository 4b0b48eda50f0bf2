#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "transport/protocol/byte_order.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/secure_frame.hpp"

namespace tessaline::ble::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::array<std::uint8_t, 16> ipad_peer_id = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
                                                              0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60};

inline std::array<std::uint8_t, 64> session_keys() {
  std::array<std::uint8_t, 64> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i)
    keys[i] = static_cast<std::uint8_t>(0x80 + i);
  return keys;
}

// The iPad's end of a session's sealed channel: what the receiver opens it seals, and the other way round.
struct SecureIpad {
  protocol::SecureSession receiver = protocol::make_secure_session(session_keys(), ipad_peer_id);
  protocol::SecureDirection to_receiver = receiver.incoming;
  protocol::SecureDirection from_receiver = receiver.outgoing;

  // The sealed frame of one control message, without the Secure kind byte.
  Bytes seal(protocol::ControlKind kind, std::span<const std::uint8_t> payload = {}) {
    auto sealed = protocol::seal_secure_frame(to_receiver, static_cast<std::uint8_t>(kind), payload);
    EXPECT_TRUE(sealed);
    return sealed ? *sealed : Bytes{};
  }

  // The same as an event-characteristic value.
  Bytes notification(protocol::ControlKind kind, std::span<const std::uint8_t> payload = {}) {
    Bytes value{static_cast<std::uint8_t>(protocol::ControlKind::Secure)};
    const Bytes sealed = seal(kind, payload);
    value.insert(value.end(), sealed.begin(), sealed.end());
    return value;
  }

  // A control-characteristic write of the receiver, opened; a value that is no sealed frame fails the test.
  protocol::InnerMessage open(const Bytes& value) {
    EXPECT_FALSE(value.empty());
    if (value.empty() || value[0] != static_cast<std::uint8_t>(protocol::ControlKind::Secure)) {
      ADD_FAILURE() << "not a secure frame";
      return {protocol::ControlKind::Hello, {}};
    }
    auto opened = protocol::open_secure_frame(from_receiver, std::span(value).subspan(1));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
    return opened ? *opened : protocol::InnerMessage{protocol::ControlKind::Hello, {}};
  }
};

inline Bytes hello_payload(std::uint16_t version = 3, std::uint16_t width = 2732, std::uint16_t height = 2048,
                           std::uint8_t flags = 0x08, protocol::Side side = protocol::Side::Ipad) {
  protocol::HelloMessage hello;
  hello.version = version;
  hello.width = width;
  hello.height = height;
  hello.opaque = flags;
  hello.pencil_type = protocol::PencilType::Pencil2;
  hello.side = side;
  const auto encoded = protocol::encode_hello(hello);
  return Bytes(encoded.begin(), encoded.end());
}

// One 24-byte Pencil Move record at (x, y) with the given tick.
inline Bytes pen_record(float x, float y, std::uint32_t tick) {
  Bytes record(protocol::pen_event_size, 0);
  record[0] = protocol::pen_event_magic;
  record[1] = static_cast<std::uint8_t>(protocol::EventType::Move);
  record[2] = 0x01; // the Pencil
  std::memcpy(record.data() + 4, &x, 4);
  std::memcpy(record.data() + 8, &y, 4);
  protocol::bytes::write_u32(record, 20, tick);
  return record;
}

inline Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

} // namespace tessaline::ble::testing
