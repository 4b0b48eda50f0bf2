#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "support/crypto/bytes.hpp"
#include "support/crypto/random_source.hpp"
#include "wireless/wireless_error.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::wireless {

using crypto::Bytes;
using crypto::ByteView;
using IdentityId = std::array<std::uint8_t, 16>;
using HandshakeNonce = std::array<std::uint8_t, 16>;
using Key32 = std::array<std::uint8_t, 32>;

// The type byte after the magic of every handshake message.
enum class HandshakeMessageType : std::uint8_t {
  ClientHello = 1,
  ServerHello = 2,
  NonceReveal = 3,
  ClientFinish = 4,
  ServerFinish = 5,
  Cancel = 6,
};

inline constexpr std::size_t handshake_header_size = 5; // magic and type
inline constexpr std::size_t client_hello_size = 182;
inline constexpr std::size_t server_hello_size = 166;
inline constexpr std::size_t trust_mac_size = 32;
inline constexpr std::size_t nonce_reveal_size = 21;
inline constexpr std::size_t finish_message_size = 37;

// Flags byte of both hellos.
inline constexpr std::uint8_t hello_flag_trust_mac = 0x01;
inline constexpr std::uint8_t hello_flag_caller = 0x02;

// What the receiver knows of an iPad it already trusts (65 bytes on the wire of the store: mode, key, secret).
struct TrustRecord {
  // 0 trusted without a pinned key, 1 trusted with `signing_key` pinned; 2 and above are no valid record.
  std::uint8_t mode = 0;
  Key32 signing_key{};
  Key32 secret{};

  TrustRecord() = default;
  TrustRecord(std::uint8_t mode_value, const Key32& key, const Key32& trust_secret)
      : mode(mode_value), signing_key(key), secret(trust_secret) {}
  TrustRecord(const TrustRecord&) = default;
  TrustRecord& operator=(const TrustRecord&) = default;
  ~TrustRecord();
  bool operator==(const TrustRecord&) const = default;
};

inline constexpr std::uint8_t trust_mode_unpinned = 0;
inline constexpr std::uint8_t trust_mode_pinned = 1;
inline constexpr std::uint8_t trust_mode_pairing = 2;

// A checked ServerHello (or, for the iPad's side, a checked ClientHello).
struct PeerHello {
  // 2 when the hello carried no trust MAC (the iPad must be paired), else the mode of the record used.
  std::uint8_t trust_mode = trust_mode_pairing;
  // The record's key and secret; meaningless in mode 2.
  Key32 record_key{};
  Key32 record_secret{};
  IdentityId identity_id{};
  Key32 signing_key{};
  Key32 ephemeral_public{};

  PeerHello() = default;
  PeerHello(const PeerHello&) = default;
  PeerHello& operator=(const PeerHello&) = default;
  ~PeerHello();
};

// One connection attempt's secrets. Never copied, wiped when it goes.
struct HandshakeState {
  HandshakeState(Bytes prefix, const WirelessIdentity& identity, const Key32& secret, const HandshakeNonce& nonce)
      : transcript_prefix(std::move(prefix)), local_identity(identity), ephemeral_secret(secret), nonce(nonce) {}
  HandshakeState(const HandshakeState&) = delete;
  HandshakeState& operator=(const HandshakeState&) = delete;
  HandshakeState(HandshakeState&&) = default;
  ~HandshakeState();

  // The caller's handshake context, then one zero byte.
  Bytes transcript_prefix;
  WirelessIdentity local_identity;
  Key32 ephemeral_secret;
  HandshakeNonce nonce;
};

// Draws the ephemeral secret, then the nonce; a failed draw is Random with the generator's error.
WirelessResult<HandshakeState> new_handshake_state(const WirelessIdentity& identity, ByteView handshake_context,
                                                   crypto::RandomSource& random = crypto::system_random());

// The receiver's ClientHello: flags 0 without a trust record, 1 with one, 3 with one and the hello flag.
Bytes build_client_hello(const HandshakeState& state, const std::optional<TrustRecord>& trust, bool hello_flag);

// Checks a ServerHello against the ClientHello it answers: layout, flags, the strict Ed25519 signature over the
// exchange so far and, when trust is claimed, the identity id, the pinned key and the trust MAC. Given an empty
// `client_hello` it checks a ClientHello instead (the iPad's view). Every failure is Handshake.
WirelessResult<PeerHello> parse_server_hello(ByteView transcript_prefix, ByteView received, ByteView client_hello,
                                             const std::optional<TrustRecord>& trust,
                                             const IdentityId& expected_identity_id);

std::array<std::uint8_t, nonce_reveal_size> build_nonce_reveal(const HandshakeState& state);

// HMAC-SHA-256 under the trust secret over `signed_parts`, compared with `tag` in constant time; a tag that is not
// 32 bytes long never matches.
bool verify_trust_mac(std::span<const std::uint8_t, 32> trust_secret, std::span<const ByteView> signed_parts,
                      ByteView tag);

} // namespace tessaline::wireless
