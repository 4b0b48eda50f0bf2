/*
 * Flattens a pairing message into its fixed header.
 */
#include "transport/protocol/pairing_message.hpp"

#include <algorithm>

namespace tessaline::protocol {

PairingHeader encode_pairing_header(const PairingMessage& message) {
  PairingHeader header{};
  // Offsets are magic 0, version 4, flags 5, id 6, key 22, nonce 54, filling all 70 bytes.
  // Authentication is left out.
  auto out = std::copy(pairing_magic.begin(), pairing_magic.end(), header.begin());
  *out++ = pairing_version;
  *out++ = static_cast<std::uint8_t>((message.resume ? 1 : 0) | (message.pairing_fallback ? 2 : 0));
  out = std::copy(message.identity_id.begin(), message.identity_id.end(), out);
  out = std::copy(message.public_key.begin(), message.public_key.end(), out);
  std::copy(message.nonce.begin(), message.nonce.end(), out);
  return header;
}

} // namespace tessaline::protocol
