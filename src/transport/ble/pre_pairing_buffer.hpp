#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "transport/ble/ble_errors.hpp"

namespace tessaline::ble {

inline constexpr std::size_t pre_pairing_chunk_limit = 32;
inline constexpr std::size_t pre_pairing_byte_limit = 16384;

// Secure data that arrives before pairing completed, kept to be replayed once it has: at most 32
// chunks and 16,384 bytes, so a peer cannot make the receiver hold more while it waits.
class PrePairingBuffer {
public:
  // Refuses, keeping nothing of it, a chunk that would pass either limit: "too much secure Bluetooth
  // data arrived before pairing completed".
  TransportResult<void> push(std::span<const std::uint8_t> chunk);
  std::deque<std::vector<std::uint8_t>> take();
  std::size_t chunks() const { return chunks_.size(); }
  std::size_t bytes() const { return bytes_; }

private:
  std::deque<std::vector<std::uint8_t>> chunks_;
  std::size_t bytes_ = 0;
};

} // namespace tessaline::ble
