#pragma once

#include <array>
#include <string>

#include "wireless/handshake_messages.hpp"

namespace tessaline::wireless {

using FinishMessageBytes = std::array<std::uint8_t, finish_message_size>;

// What the key schedule makes of one handshake. Wiped when it goes.
struct HandshakeKeys {
  std::string pairing_code; // six digits, leading zeros kept
  Key32 transcript_hash{};  // also the id of this pairing attempt
  Key32 client_key{};       // receiver to iPad
  Key32 server_key{};       // iPad to receiver
  TrustRecord resulting_trust_record;
  FinishMessageBytes client_finish{};
  FinishMessageBytes server_finish{};
  FinishMessageBytes cancel{};

  HandshakeKeys() = default;
  HandshakeKeys(const HandshakeKeys&) = delete;
  HandshakeKeys& operator=(const HandshakeKeys&) = delete;
  HandshakeKeys(HandshakeKeys&&) = default;
  HandshakeKeys& operator=(HandshakeKeys&&) = default;
  ~HandshakeKeys();
};

// Checks the revealed nonce against the ClientHello's commitment, then derives everything from the transcript, the
// X25519 secret and (for a trusted iPad) the stored trust secret. Every failure is Handshake.
WirelessResult<HandshakeKeys> derive_handshake_keys(const HandshakeState& state, const PeerHello& peer,
                                                    ByteView client_hello, ByteView server_hello,
                                                    ByteView nonce_reveal);

enum class FinishSide { Client, Server };

// Whether `received` is exactly this handshake's Cancel, or its ClientFinish or ServerFinish; every byte is
// compared, without an early exit.
bool is_cancel_message(const HandshakeKeys& keys, ByteView received);
bool is_finish_message(const HandshakeKeys& keys, ByteView received, FinishSide side);

} // namespace tessaline::wireless
