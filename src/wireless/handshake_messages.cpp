/*
 * Builds the receiver's ClientHello and nonce reveal, and checks the hello that comes back. Each
 * attempt starts with new_handshake_state, whose transcript prefix goes in front of everything
 * that is signed or authenticated, which ties the messages to the caller's context. The
 * ClientHello carries only the hash of the nonce; the nonce itself follows in the reveal, once the
 * peer has committed to its own hello. One parser serves both directions by switching between two
 * field layouts.
 */
#include "wireless/handshake_messages.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/crypto/constant_time.hpp"
#include "support/crypto/ed25519.hpp"
#include "support/crypto/hmac.hpp"
#include "support/crypto/sha256.hpp"
#include "support/crypto/x25519.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::wireless {
namespace {

using protocol::wifi_magic;

// Where the fields of the two hellos sit; the ClientHello carries a 32-byte commitment where the ServerHello
// carries its 16-byte nonce, so everything after that is 16 bytes further on.
struct HelloLayout {
  HandshakeMessageType type;
  std::size_t base_size;
  std::size_t signing_key_offset;
  std::size_t signature_offset;
};
// The offsets follow from the field sizes: the commitment at 54 takes 32 bytes, so the key sits at
// 86, the signature at 118, and 118 + 64 gives the base size of 182.
constexpr HelloLayout client_layout{HandshakeMessageType::ClientHello, client_hello_size, 86, 118};
// With a 16-byte nonce at 54 the key sits at 70 and the signature at 102, and the base size is 102
// + 64 = 166.
constexpr HelloLayout server_layout{HandshakeMessageType::ServerHello, server_hello_size, 70, 102};
constexpr std::size_t flags_offset = 5;
constexpr std::size_t identity_offset = 6;
constexpr std::size_t ephemeral_offset = 22;

// The value 2 is refused: the caller flag may appear only together with the trust MAC flag.
bool valid_flags(std::uint8_t flags) { return flags == 0 || flags == 1 || flags == 3; }

bool starts_with_magic(ByteView message, HandshakeMessageType type) {
  return message.size() >= handshake_header_size && std::equal(wifi_magic.begin(), wifi_magic.end(), message.begin()) &&
         message[4] == static_cast<std::uint8_t>(type);
}

// Does no bounds check; the caller must have made sure that `offset` + N bytes exist.
template <std::size_t N> std::array<std::uint8_t, N> read_array(ByteView message, std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
  return out;
}

void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

WirelessResult<PeerHello> refuse() { return wireless_fail(WirelessErrorKind::Handshake); }

} // namespace

TrustRecord::~TrustRecord() { crypto::secure_wipe(secret); }

PeerHello::~PeerHello() { crypto::secure_wipe(record_secret); }

HandshakeState::~HandshakeState() {
  crypto::secure_wipe(ephemeral_secret);
  crypto::secure_wipe(nonce);
}

WirelessResult<HandshakeState> new_handshake_state(const WirelessIdentity& identity, ByteView handshake_context,
                                                   crypto::RandomSource& random) {
  auto secret = crypto::random_array<32>(random);
  if (!secret)
    return wireless_fail(WirelessErrorKind::Random, secret.error().message);
  auto nonce = crypto::random_array<16>(random);
  if (!nonce) {
    // No HandshakeState owns the secret yet, so its destructor cannot wipe it on this path.
    crypto::secure_wipe(*secret);
    return wireless_fail(WirelessErrorKind::Random, nonce.error().message);
  }
  Bytes prefix(handshake_context.begin(), handshake_context.end());
  prefix.push_back(0);
  HandshakeState state(std::move(prefix), identity, *secret, *nonce);
  // The state holds its own copies by now, so these locals are cleared separately.
  crypto::secure_wipe(*secret);
  crypto::secure_wipe(*nonce);
  return state;
}

Bytes build_client_hello(const HandshakeState& state, const std::optional<TrustRecord>& trust, bool hello_flag) {
  const auto ephemeral_public = crypto::x25519_public_key(state.ephemeral_secret);
  if (!ephemeral_public) {
    std::fprintf(stderr, "X25519 public key failed: %s\n", ephemeral_public.error().message.c_str());
    std::abort();
  }
  // Without a trust record `hello_flag` has no effect and the flags stay 0.
  std::uint8_t flags = 0;
  if (trust)
    flags = hello_flag ? hello_flag_trust_mac | hello_flag_caller : hello_flag_trust_mac;

  Bytes hello;
  // Reserves 182 + 32 = 214 bytes, enough for the longest form with the trust MAC.
  hello.reserve(client_hello_size + trust_mac_size);
  append(hello, wifi_magic);
  hello.push_back(static_cast<std::uint8_t>(HandshakeMessageType::ClientHello));
  hello.push_back(flags);
  append(hello, state.local_identity.local_id());
  append(hello, *ephemeral_public);
  append(hello, crypto::sha256(state.nonce));
  append(hello, state.local_identity.public_key());

  // The signature covers the prefix and the 118 bytes appended so far, so the fields must be
  // complete and in layout order before this point.
  Bytes signed_message = state.transcript_prefix;
  append(signed_message, hello);
  const auto signature = state.local_identity.sign(signed_message);
  if (!signature) {
    // The key was expanded when the identity was made; signing with it cannot fail short of a broken library.
    std::fprintf(stderr, "Ed25519 signing failed: %s\n", signature.error().message.c_str());
    std::abort();
  }
  append(hello, *signature);
  if (trust) {
    // Taken after the signature was appended, so the MAC covers the signature too.
    // parse_server_hello feeds the same bytes in the same order, and the two must change together.
    const auto mac = crypto::hmac_sha256_parts(trust->secret, {state.transcript_prefix, ByteView(hello)});
    append(hello, mac);
  }
  return hello;
}

WirelessResult<PeerHello> parse_server_hello(ByteView transcript_prefix, ByteView received, ByteView client_hello,
                                             const std::optional<TrustRecord>& trust,
                                             const IdentityId& expected_identity_id) {
  const bool answers_client = !client_hello.empty();
  const HelloLayout& layout = answers_client ? server_layout : client_layout;
  // The size test comes before any field is read; every offset used below lies within the base
  // size.
  if (received.size() < layout.base_size || !starts_with_magic(received, layout.type))
    return refuse();
  const std::uint8_t flags = received[flags_offset];
  const bool claims_trust = (flags & hello_flag_trust_mac) != 0;
  // The length must match exactly. A ServerHello is 166 bytes without a trust claim and 166 + 32 =
  // 198 with one, so trailing bytes are refused.
  if (!valid_flags(flags) || received.size() != layout.base_size + (claims_trust ? trust_mac_size : 0))
    return refuse();
  if (answers_client) {
    // A ClientHello sent with flags 3 or 1 must be answered with 1, and one sent with 0 must be
    // answered with 0. A peer therefore cannot drop the trust claim and fall back to pairing.
    if (client_hello.size() < handshake_header_size + 1 || !valid_flags(client_hello[flags_offset]) ||
        flags != (client_hello[flags_offset] & hello_flag_trust_mac))
      return refuse();
  }

  const auto signing_key = read_array<32>(received, layout.signing_key_offset);
  const ByteView signature = received.subspan(layout.signature_offset, crypto::ed25519_signature_size);
  const ByteView signed_body = received.first(layout.signature_offset);
  Bytes signed_message(transcript_prefix.begin(), transcript_prefix.end());
  // Adds nothing when a ClientHello is being checked, which leaves the prefix and the hello's own
  // body, just as build_client_hello signed them.
  append(signed_message, client_hello);
  append(signed_message, signed_body);
  // Strict: canonical S, no small-order key or R, the recomputed R byte for byte.
  if (!crypto::ed25519_verify(signing_key, signed_message, signature))
    return refuse();

  PeerHello peer;
  peer.identity_id = read_array<16>(received, identity_offset);
  peer.signing_key = signing_key;
  peer.ephemeral_public = read_array<32>(received, ephemeral_offset);
  // The identity id is not compared on this path, so a caller that expects a certain iPad has to
  // compare it itself, as the connection code does.
  if (!claims_trust) {
    peer.trust_mode = trust_mode_pairing;
    return peer;
  }

  // Claiming trust is not enough: a usable record must exist here and the id must be the expected
  // one. Modes 2 and above are refused before the record's key or secret is used.
  if (!trust || peer.identity_id != expected_identity_id || trust->mode >= trust_mode_pairing)
    return refuse();
  if (trust->mode == trust_mode_pinned && signing_key != trust->signing_key)
    return refuse();
  const ByteView parts[] = {ByteView(signed_message), signature};
  if (!verify_trust_mac(trust->secret, parts, received.subspan(layout.base_size, trust_mac_size)))
    return refuse();
  // The mode comes from the stored record, not from the hello, and later decides whether the
  // stored secret enters the key derivation.
  peer.trust_mode = trust->mode;
  peer.record_key = trust->signing_key;
  peer.record_secret = trust->secret;
  return peer;
}

std::array<std::uint8_t, nonce_reveal_size> build_nonce_reveal(const HandshakeState& state) {
  std::array<std::uint8_t, nonce_reveal_size> message{};
  std::copy(wifi_magic.begin(), wifi_magic.end(), message.begin());
  message[4] = static_cast<std::uint8_t>(HandshakeMessageType::NonceReveal);
  std::copy(state.nonce.begin(), state.nonce.end(), message.begin() + handshake_header_size);
  return message;
}

bool verify_trust_mac(std::span<const std::uint8_t, 32> trust_secret, std::span<const ByteView> signed_parts,
                      ByteView tag) {
  const auto computed = crypto::hmac_sha256_parts(trust_secret, signed_parts);
  return crypto::constant_time_equal(computed, tag);
}

} // namespace tessaline::wireless
