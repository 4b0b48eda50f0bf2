#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/clock.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/usb/usb_error.hpp"

namespace tessaline::usb {

inline constexpr std::size_t peertalk_header_size = 16;
inline constexpr std::uint32_t peertalk_version = 1;
// 65,536, not 65,535.
inline constexpr std::size_t peertalk_max_payload = 65'536;
// Frames of type 15 (UsbTrust) when read.
inline constexpr std::size_t peertalk_max_trust_payload = 1'024;
inline constexpr std::chrono::milliseconds peertalk_send_limit{5000};

// Four big-endian 32-bit fields.
struct PeertalkHeader {
  std::uint32_t version = peertalk_version;
  std::uint32_t type = 0;
  std::uint32_t tag = 0;
  std::uint32_t payload_size = 0;
  bool operator==(const PeertalkHeader&) const = default;
};

std::array<std::uint8_t, peertalk_header_size> encode_peertalk_header(const PeertalkHeader& header);
PeertalkHeader decode_peertalk_header(std::span<const std::uint8_t, peertalk_header_size> bytes);

// The checks on a received header, in order: version, type, the trust-frame limits, the payload limit.
UsbResult<void> check_peertalk_header(const PeertalkHeader& header);

struct PeertalkFrame {
  std::uint8_t type = 0; // 1 to 15
  std::vector<std::uint8_t> payload;

  protocol::ControlKind kind() const { return static_cast<protocol::ControlKind>(type); }
  bool operator==(const PeertalkFrame&) const = default;
};

// One frame, or nullopt when the peer closed the stream cleanly between frames. After a failure the
// position in the stream is lost: read no further frame from it.
asio::awaitable<UsbResult<std::optional<PeertalkFrame>>> read_peertalk_frame(asio::ip::tcp::socket& stream);

// The same into `frame`, whose payload buffer is reused (it grows to the largest payload seen and is not given back),
// so a stream of frames costs one header read and one payload read each and no allocation. True: a frame was read;
// false: the peer closed the stream cleanly between frames. After a failure `frame` holds nothing usable.
asio::awaitable<UsbResult<bool>> read_peertalk_frame_into(asio::ip::tcp::socket& stream, PeertalkFrame& frame);

// Header then payload, each completely, with no size check and no time limit. `payload` must stay alive
// until the coroutine finishes.
asio::awaitable<UsbResult<void>> write_peertalk_frame(asio::ip::tcp::socket& stream, protocol::ControlKind type,
                                                      std::span<const std::uint8_t> payload);

// What every sender uses: refuses a payload above 65,536 bytes before writing anything, then writes the
// frame within `limit` on `clock` ("USB write timed out"; part of the frame may be on the stream by then).
// Sends on one stream must run one at a time.
asio::awaitable<UsbResult<void>> send_peertalk_frame(asio::ip::tcp::socket& stream, protocol::ControlKind type,
                                                     std::span<const std::uint8_t> payload,
                                                     std::chrono::milliseconds limit = peertalk_send_limit,
                                                     const Clock& clock = system_clock());

} // namespace tessaline::usb
