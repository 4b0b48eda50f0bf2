/*
 * Counts what it holds by chunk and by byte, and starts again from zero after take().
 */
#include "transport/ble/pre_pairing_buffer.hpp"

#include <utility>

namespace tessaline::ble {

TransportResult<void> PrePairingBuffer::push(std::span<const std::uint8_t> chunk) {
  // Both limits are inclusive: with 31 chunks held one more may fit, with 32 none does.
  if (chunks_.size() + 1 > pre_pairing_chunk_limit || bytes_ + chunk.size() > pre_pairing_byte_limit)
    return transport::transport_error("too much secure Bluetooth data arrived before pairing completed");
  chunks_.emplace_back(chunk.begin(), chunk.end());
  bytes_ += chunk.size();
  return {};
}

std::deque<std::vector<std::uint8_t>> PrePairingBuffer::take() {
  bytes_ = 0;
  return std::exchange(chunks_, {});
}

} // namespace tessaline::ble
