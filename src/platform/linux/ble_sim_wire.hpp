#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth_radio.hpp"

// The messages between the receiver's radio (the central) and a simulated peripheral over a Unix
// stream socket; docs/ble-sim.md describes every byte.
namespace tessaline::platform::ble_sim {

// A frame is a 32-bit little-endian length, then that many bytes: a type byte and its body.
inline constexpr std::size_t max_frame_length = 65536;
// The largest value one notification can carry; longer ones reach the handler as unreadable.
inline constexpr std::size_t max_notification_length = 512;

enum class MessageType : std::uint8_t {
  // central to peripheral
  scan_start = 0x01,
  scan_stop = 0x02,
  open_device = 0x03,
  list_services = 0x04,
  list_characteristics = 0x05,
  list_descriptors = 0x06,
  write_characteristic = 0x07,
  write_descriptor = 0x08,
  cancel = 0x09,
  close = 0x0A,
  prefer_connection = 0x0B,
  // peripheral to central
  reply = 0x81,
  advertisement = 0x82,
  notification = 0x83,
  connection_status = 0x84,
  watcher_stopped = 0x85,
  refuse_writes = 0x86,
};

class Writer {
public:
  explicit Writer(MessageType type) { bytes_.push_back(static_cast<std::uint8_t>(type)); }
  Writer& u8(std::uint8_t value);
  Writer& u16(std::uint16_t value);
  Writer& u32(std::uint32_t value);
  Writer& u64(std::uint64_t value);
  Writer& text(std::string_view value); // 16-bit length, then the bytes
  Writer& uuid(const BluetoothUuid& value);
  Writer& rest(std::span<const std::uint8_t> value); // the remaining bytes of the body
  // The whole frame with its length prefix.
  std::vector<std::uint8_t> frame() const;

private:
  std::vector<std::uint8_t> bytes_;
};

// Reads a body; every read past the end fails, so a truncated message is never half-trusted.
class Reader {
public:
  explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}
  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> u16();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  std::optional<std::string> text();
  std::optional<BluetoothUuid> uuid();
  std::vector<std::uint8_t> rest();
  bool at_end() const { return offset_ == body_.size(); }

private:
  std::optional<std::span<const std::uint8_t>> take(std::size_t count);
  std::span<const std::uint8_t> body_;
  std::size_t offset_ = 0;
};

// The length of a frame from its 4-byte prefix; nullopt when it is 0 or above max_frame_length.
std::optional<std::size_t> frame_length(std::span<const std::uint8_t, 4> prefix);

// Text form 7F3A0001-6C1B-4C8D-9E2A-11A0B1C2D3E4 and back.
std::string uuid_text(const BluetoothUuid& uuid);
std::optional<BluetoothUuid> parse_uuid(std::string_view text);

} // namespace tessaline::platform::ble_sim
