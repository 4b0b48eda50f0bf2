/*
 * Plays the iPad in a pairing so that a test can drive the receiver through a whole session in
 * memory. The calls follow the protocol: answer_request checks the receiver's envelope, derives
 * the keys and returns the response, answer_confirm checks the receiver's tag and opens the
 * session, and after that seal and open carry frames. These steps share state in the object: the
 * headers feed the transcript hash, the hash feeds the keys, and two sequence counters feed the
 * nonces. Randomness comes from a seed, so a run can be repeated byte for byte. Failures come back
 * as a Result with a text that starts with "iPad double".
 */
#pragma once

// The iPad app's side of the Bluetooth handshake and of sealed frames, written from docs/protocol.md alone
// ("Secure frames and key derivation", "Pairing messages") on the bare primitives, so that a test of the receiver
// against it checks the receiver against the published document rather than against itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "support/crypto/bytes.hpp"
#include "support/crypto/chacha20_poly1305.hpp"
#include "support/crypto/constant_time.hpp"
#include "support/crypto/hkdf.hpp"
#include "support/crypto/hmac.hpp"
#include "support/crypto/sha256.hpp"
#include "support/crypto/x25519.hpp"
#include "support/hex.hpp"
#include "support/result.hpp"
#include <algorithm>

namespace tessaline::protocol::test {

using crypto::Bytes;
using crypto::ByteView;

// One control message as it crosses the link: kind byte, then payload.
struct WireMessage {
  std::uint8_t kind = 0;
  Bytes payload;
};

class IpadPairingDouble {
public:
  struct Options {
    std::array<std::uint8_t, 16> peer_id{};
    // Sent behind a one-byte length, so it can be at most 255 bytes long.
    std::string display_name = "Studio iPad";
    // Its presence also selects the mode: with a secret the double accepts only a resumption,
    // without one only a first pairing.
    std::optional<std::array<std::uint8_t, 32>> stored_secret; // the trust secret from an earlier pairing
    std::uint64_t random_seed = 1;
  };

  explicit IpadPairingDouble(Options options);

  // Takes the receiver's PairingRequest (kind 8) and answers with a PairingResponse (kind 9).
  Result<WireMessage> answer_request(const WireMessage& request);
  // The code the iPad shows on a first pairing.
  const std::string& pairing_code() const { return pairing_code_; }
  // Takes the receiver's PairingConfirm (kind 10); answers with a PairingAck (kind 11).
  Result<WireMessage> answer_confirm(const WireMessage& confirm);

  // This and the two values below are filled in by answer_request, before the confirmation. A
  // resumption derives a new trust secret too, and the one in the options stays unchanged.
  const std::array<std::uint8_t, 32>& trust_secret() const { return trust_secret_; }
  const std::array<std::uint8_t, 16>& receiver_id() const { return receiver_id_; }
  const std::string& receiver_name() const { return receiver_name_; }

  // Sealed frames after the handshake: the whole Secure (12) control message goes in and out.
  Result<WireMessage> seal(std::uint8_t inner_kind, ByteView payload);
  // Frames must be opened in the order they were sealed, because the sequence has to equal the
  // next expected number exactly.
  Result<WireMessage> open(const WireMessage& secure);

private:
  Bytes random_bytes(std::size_t count);

  Options options_;
  // Moves on with every block drawn, so the private key and the nonce come from different blocks
  // although they share the seed.
  std::uint64_t random_counter_ = 0;
  // Kept as the exact bytes that crossed the link, since tags and transcript are computed over
  // those bytes and not over parsed fields.
  Bytes receiver_header_, receiver_authentication_, own_header_;
  std::array<std::uint8_t, 16> receiver_id_{};
  std::string receiver_name_;
  std::string pairing_code_;
  std::array<std::uint8_t, 32> handshake_key_{}, transcript_hash_{}, trust_secret_{};
  // Two keys in one array: the first 32 bytes are for frames from Windows to the iPad, the last 32
  // for the other direction.
  std::array<std::uint8_t, 64> session_keys_{};
  // One counter per direction, both starting at 0. Each direction has its own key and nonce
  // prefix, so equal numbers on the two sides do not collide.
  std::uint64_t send_sequence_ = 0, receive_sequence_ = 0;
  // Becomes true once the receiver's confirm tag has been verified, and seal and open refuse to
  // work before that.
  bool sealed_ = false;
};

namespace ipad_double_detail {

// The constants table of docs/protocol.md, copied by value from its hex column.
inline Bytes doc(std::string_view hex) { return hex_decode(hex).value(); }
inline const Bytes doc_secure_frame_label = doc("74657373616c696e6520736563757265206672616d65207631");
// Four bytes that, followed by the 8-byte sequence, fill the 12-byte ChaCha20-Poly1305 nonce.
inline const Bytes doc_windows_to_ipad_prefix = doc("57324900");
inline const Bytes doc_ipad_to_windows_prefix = doc("49325700");
// Each label is mixed into one kind of derivation or tag, so that values made from the same key
// for different purposes are unrelated.
inline const Bytes doc_handshake_label = doc("74657373616c696e652068616e647368616b65207631");
inline const Bytes doc_trust_label = doc("74657373616c696e65207472757374207631");
inline const Bytes doc_session_label = doc("74657373616c696e652073657373696f6e207631");
inline const Bytes doc_pairing_code_label = doc("74657373616c696e652070616972696e6720636f6465207631");
inline const Bytes doc_resume_salt_label = doc("74657373616c696e6520726573756d652073616c74207631");
inline const Bytes doc_resume_request_label = doc("74657373616c696e6520726573756d652072657175657374207631");
inline const Bytes doc_resume_response_label = doc("74657373616c696e6520726573756d6520726573706f6e7365207631");
inline const Bytes doc_windows_confirm_label = doc("74657373616c696e652077696e646f777320636f6e6669726d207631");
inline const Bytes doc_ipad_confirm_label = doc("74657373616c696e65206970616420636f6e6669726d207631");

// The input must hold at least N bytes, since copy_n does not look at its size. Longer input is
// cut to its first N.
template <std::size_t N> std::array<std::uint8_t, N> to_array(ByteView bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}

// The views may point at temporaries written inside the braces, because those live until the full
// expression with the call has ended.
inline Bytes join(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (const ByteView part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes u64_le(std::uint64_t value) {
  Bytes out(8);
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

} // namespace ipad_double_detail

using namespace ipad_double_detail;

inline IpadPairingDouble::IpadPairingDouble(Options options) : options_(std::move(options)) {}

// Block n is SHA-256 of the seed and the counter, both as 8 little-endian bytes. A request for 16
// bytes still uses up a whole 32-byte block, and the rest is dropped.
inline Bytes IpadPairingDouble::random_bytes(std::size_t count) {
  Bytes out;
  while (out.size() < count) {
    const auto block = crypto::sha256(join({u64_le(options_.random_seed), u64_le(random_counter_++)}));
    out.insert(out.end(), block.begin(), block.end());
  }
  out.resize(count);
  return out;
}

inline Result<WireMessage> IpadPairingDouble::answer_request(const WireMessage& request) {
  if (request.kind != 8)
    return fail("iPad double: expected PairingRequest");
  const Bytes& envelope = request.payload;
  // 103 bytes is the fixed part: a 70-byte header, a 32-byte tag and the name length at offset
  // 102. The total must match that length exactly, so a 5-byte name means 108 bytes. The size test
  // comes first, because envelope[102] may be read only after it.
  if (envelope.size() < 103 || envelope.size() != 103u + envelope[102])
    return fail("iPad double: bad envelope");
  if (!std::equal(envelope.begin(), envelope.begin() + 4, "TSP1") || envelope[4] != 1)
    return fail("iPad double: bad magic");
  const std::uint8_t flags = envelope[5];
  const bool resume = (flags & 1) != 0;
  // The header is magic (4), version (1), flags (1), identity (16), public key (32) and nonce
  // (16), 70 bytes in all. The tag stands outside it, since it is computed over it.
  receiver_header_.assign(envelope.begin(), envelope.begin() + 70);
  receiver_authentication_.assign(envelope.begin() + 70, envelope.begin() + 102);
  receiver_id_ = to_array<16>(ByteView(envelope).subspan(6, 16));
  receiver_name_.assign(envelope.begin() + 103, envelope.end());
  const ByteView receiver_public = ByteView(envelope).subspan(22, 32);

  // Both sides must agree on the mode before anything is derived, because the mode decides which
  // salt is used.
  if (resume != options_.stored_secret.has_value())
    return fail("iPad double: refuses the pairing mode");
  if (resume) {
    // Proves that the receiver holds the trust secret from the earlier pairing. The check runs
    // before a key pair is generated or an answer is built.
    const auto expected =
        crypto::hmac_sha256_parts(*options_.stored_secret, {doc_resume_request_label, receiver_header_});
    if (!crypto::constant_time_equal(expected, receiver_authentication_))
      return fail("iPad double: resume request tag is wrong");
  }

  const Bytes secret = random_bytes(32);
  const auto own_public = crypto::x25519_public_key(crypto::FixedView<32>(secret.data(), 32));
  if (!own_public)
    return std::unexpected(own_public.error());
  const Bytes nonce = random_bytes(16);
  // Same 70-byte layout as the receiver's header. It has to be complete here, because the response
  // tag and the transcript hash below both cover it.
  own_header_ = join({crypto::as_bytes("TSP1"), Bytes{1, static_cast<std::uint8_t>(resume ? 1 : 0)}, options_.peer_id,
                      *own_public, nonce});
  // A first pairing has no shared secret to authenticate with, so the field goes out as 32 zero
  // bytes.
  Bytes authentication(32, 0);
  if (resume) {
    // Covering the receiver's header and tag as well ties this answer to that one request, so it
    // does not verify against another.
    const auto tag = crypto::hmac_sha256_parts(
        *options_.stored_secret, {doc_resume_response_label, receiver_header_, receiver_authentication_, own_header_});
    authentication.assign(tag.begin(), tag.end());
  }

  const auto shared = crypto::x25519_shared_secret(crypto::FixedView<32>(secret.data(), 32),
                                                   crypto::FixedView<32>(receiver_public.data(), 32));
  if (!shared)
    return std::unexpected(shared.error());
  // The receiver's header comes first on both sides. Swapping the two would give another hash and
  // with it other keys.
  transcript_hash_ = crypto::sha256(join({receiver_header_, own_header_}));
  // On a resumption the stored secret enters through the salt, so a peer with the right X25519
  // result but another secret still ends up with different keys.
  const auto salt = resume
                        ? crypto::hmac_sha256_parts(*options_.stored_secret, {doc_resume_salt_label, transcript_hash_})
                        : transcript_hash_;
  const auto prk1 = crypto::hkdf_sha256_extract(salt, *shared);
  handshake_key_ = to_array<32>(crypto::hkdf_sha256_expand(prk1, doc_handshake_label, 32).value());
  const auto digest = crypto::hmac_sha256_parts(handshake_key_, {doc_pairing_code_label, transcript_hash_});
  // The first four digest bytes are read big-endian, then reduced to six digits. Bytes 00 00 30 39
  // are 12345, which becomes "12345" and is padded to "012345".
  const std::uint32_t number =
      std::uint32_t{digest[0]} << 24 | std::uint32_t{digest[1]} << 16 | std::uint32_t{digest[2]} << 8 | digest[3];
  pairing_code_ = std::to_string(number % 1'000'000);
  pairing_code_.insert(0, 6 - pairing_code_.size(), '0');
  // A second extract starts from the handshake key. Trust secret and session keys both expand from
  // its result and are kept apart by their labels.
  const auto prk2 = crypto::hkdf_sha256_extract(transcript_hash_, handshake_key_);
  trust_secret_ = to_array<32>(crypto::hkdf_sha256_expand(prk2, doc_trust_label, 32).value());
  session_keys_ = to_array<64>(crypto::hkdf_sha256_expand(prk2, doc_session_label, 64).value());

  const std::string& name = options_.display_name;
  Bytes response =
      join({own_header_, authentication, Bytes{static_cast<std::uint8_t>(name.size())}, crypto::as_bytes(name)});
  return WireMessage{9, std::move(response)};
}

// Relies on the handshake key and transcript hash left by answer_request. The receiver's tag is
// checked before the double's own tag is computed, and the two use different labels, so one side's
// tag cannot be returned as the other's.
inline Result<WireMessage> IpadPairingDouble::answer_confirm(const WireMessage& confirm) {
  if (confirm.kind != 10)
    return fail("iPad double: expected PairingConfirm");
  const auto expected = crypto::hmac_sha256_parts(handshake_key_, {doc_windows_confirm_label, transcript_hash_});
  if (!crypto::constant_time_equal(expected, confirm.payload))
    return fail("iPad double: confirm tag is wrong");
  const auto own = crypto::hmac_sha256_parts(handshake_key_, {doc_ipad_confirm_label, transcript_hash_});
  sealed_ = true;
  return WireMessage{11, Bytes(own.begin(), own.end())};
}

inline Result<WireMessage> IpadPairingDouble::seal(std::uint8_t inner_kind, ByteView payload) {
  if (!sealed_)
    return fail("iPad double: no session");
  const Bytes sequence = u64_le(send_sequence_);
  const Bytes nonce = join({doc_ipad_to_windows_prefix, sequence});
  // The sequence travels in the clear but is part of the associated data, so changing it makes the
  // frame fail to open.
  const Bytes associated_data = join({doc_secure_frame_label, sequence});
  const auto sealed = crypto::chacha20_poly1305_seal(crypto::FixedView<32>(session_keys_.data() + 32, 32),
                                                     crypto::FixedView<12>(nonce.data(), 12), associated_data,
                                                     join({Bytes{inner_kind}, payload}));
  if (!sealed)
    return std::unexpected(sealed.error());
  // Advanced only after sealing succeeded, so a failure leaves no gap in the numbers. It must
  // advance after each success, because a nonce may not be used twice with one key.
  ++send_sequence_;
  return WireMessage{12, join({sequence, *sealed})};
}

inline Result<WireMessage> IpadPairingDouble::open(const WireMessage& secure) {
  // 25 is the smallest frame that can hold something: 8 bytes of sequence, 1 byte of inner kind
  // and the 16-byte Poly1305 tag. This also guarantees that the plaintext has the first byte read
  // below.
  if (!sealed_ || secure.kind != 12 || secure.payload.size() < 25)
    return fail("iPad double: not a sealed frame");
  const ByteView frame = secure.payload;
  const Bytes sequence(frame.begin(), frame.begin() + 8);
  // A repeated, skipped or reordered frame stops here, before decryption.
  if (sequence != u64_le(receive_sequence_))
    return fail("iPad double: unexpected sequence");
  const Bytes nonce = join({doc_windows_to_ipad_prefix, sequence});
  const Bytes associated_data = join({doc_secure_frame_label, sequence});
  const auto plain =
      crypto::chacha20_poly1305_open(crypto::FixedView<32>(session_keys_.data(), 32),
                                     crypto::FixedView<12>(nonce.data(), 12), associated_data, frame.subspan(8));
  if (!plain)
    return std::unexpected(plain.error());
  // Counted only once the tag has verified, so a damaged frame does not use up the number and the
  // genuine one can still be opened.
  ++receive_sequence_;
  return WireMessage{plain->front(), Bytes(plain->begin() + 1, plain->end())};
}

} // namespace tessaline::protocol::test
