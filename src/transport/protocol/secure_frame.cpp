/*
 * Seals control messages into numbered ChaCha20-Poly1305 frames and opens received ones.
 * make_secure_session splits the session keys over two directions; after that each seal or open
 * derives its nonce and associated data from the sequence number, gets the cipher from the
 * direction and moves next_sequence on as its last change to the direction. A failed call leaves
 * that number alone, so a refused frame does not put the two ends out of step. Frames of one
 * direction must be opened in the order they were sealed.
 */
#include "transport/protocol/secure_frame.hpp"

#include <algorithm>
#include <limits>

#include "support/crypto/chacha20_poly1305.hpp"
#include "support/crypto/constant_time.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::protocol {
namespace {

constexpr std::uint64_t last_sequence = std::numeric_limits<std::uint64_t>::max();

// Shifting makes the layout the same on any host byte order: 0x0102 becomes 02 01 followed by six
// zero bytes.
void put_u64_le(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_u64_le(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = value << 8 | in[i];
  return value;
}

// Four prefix bytes and eight sequence bytes fill the 12-byte nonce exactly. Under one key the
// sequence is the only part that varies, so a repeated number would repeat the nonce.
std::array<std::uint8_t, 12> frame_nonce(const SecureDirection& direction, std::uint64_t sequence) {
  std::array<std::uint8_t, 12> nonce{};
  std::copy(direction.nonce_prefix.begin(), direction.nonce_prefix.end(), nonce.begin());
  put_u64_le(nonce.data() + 4, sequence);
  return nonce;
}

// The array leaves 25 bytes for the label; a longer one would push the sequence past the end. Both
// ends must build the same bytes or the tag check fails.
std::array<std::uint8_t, 33> frame_associated_data(std::uint64_t sequence) {
  std::array<std::uint8_t, 33> data{};
  std::copy(secure_frame_label.begin(), secure_frame_label.end(), data.begin());
  put_u64_le(data.data() + secure_frame_label.size(), sequence);
  return data;
}

constexpr bool is_control_kind(std::uint8_t kind) { return kind >= 1 && kind <= 15; }

} // namespace

// Reads the key only while no context exists, so a key changed later would have no effect. A
// failed creation stores nothing, and the next call tries again.
crypto::ChaCha20Poly1305* DirectionCipher::keyed(const std::array<std::uint8_t, 32>& key) {
  if (!cipher_) {
    auto created = crypto::ChaCha20Poly1305::create(key);
    if (!created)
      return nullptr;
    cipher_.emplace(std::move(*created));
  }
  return &*cipher_;
}

// Declaring this destructor also removes the implicit move operations: moving a direction copies
// its key, and the source keeps its own copy until it is destroyed here.
SecureDirection::~SecureDirection() { crypto::secure_wipe(key); }

// The fixed view sizes keep the copies in range. The other end has to use the two key halves the
// opposite way round.
SecureSession make_secure_session(crypto::FixedView<64> session_keys, crypto::FixedView<16> peer_id) {
  SecureSession session;
  std::copy_n(session_keys.begin(), 32, session.outgoing.key.begin());
  std::copy_n(session_keys.begin() + 32, 32, session.incoming.key.begin());
  session.outgoing.nonce_prefix = windows_to_ipad_nonce_prefix;
  session.incoming.nonce_prefix = ipad_to_windows_nonce_prefix;
  std::copy(peer_id.begin(), peer_id.end(), session.peer_id.begin());
  return session;
}

SecureResult<crypto::Bytes> seal_secure_frame(SecureDirection& outgoing, std::uint8_t kind, crypto::ByteView payload) {
  if (kind == static_cast<std::uint8_t>(ControlKind::Secure))
    return secure_fail(SecureChannelErrorKind::NestedSecureFrame);
  // The cipher's own limit comes first, as an authentication failure: the message cannot be sealed at all.
  if (payload.size() >= crypto::chacha20_poly1305_max_plaintext)
    return secure_fail(SecureChannelErrorKind::AuthenticationFailed);
  const std::uint64_t sequence = outgoing.next_sequence;
  // The last number is never used: nothing could follow it without repeating a nonce.
  if (sequence == last_sequence)
    return secure_fail(SecureChannelErrorKind::SequenceExhausted);

  // The frame is built in one buffer: the sequence, then the kind and payload sealed in place, then the tag.
  crypto::Bytes frame(8 + 1 + payload.size() + crypto::chacha20_poly1305_tag_size);
  // The number stays unencrypted so that the receiver can check it before decrypting. For a 5-byte
  // payload the frame has 30 bytes: sequence in 0 to 7, kind in 8, payload in 9 to 13, tag in 14
  // to 29.
  put_u64_le(frame.data(), sequence);
  frame[8] = kind;
  std::copy(payload.begin(), payload.end(), frame.begin() + 9);
  const auto text = std::span(frame).subspan(8, 1 + payload.size());
  const auto tag = std::span(frame).last<crypto::chacha20_poly1305_tag_size>();
  const auto nonce = frame_nonce(outgoing, sequence);
  const auto associated_data = frame_associated_data(sequence);
  auto* cipher = outgoing.cipher.keyed(outgoing.key);
  if (!cipher || !cipher->seal_in_place(nonce, associated_data, text, tag)) {
    // The buffer may still hold the plaintext copied in above, so it is wiped before it is freed.
    crypto::secure_wipe(frame);
    return secure_fail(SecureChannelErrorKind::AuthenticationFailed);
  }
  // Moves on only once the frame is complete; after a failure the same number is used again, as no
  // frame carrying it was returned.
  outgoing.next_sequence = sequence + 1;
  return frame;
}

SecureResult<InnerMessage> open_secure_frame(SecureDirection& incoming, crypto::ByteView frame) {
  // This check must come first: reading the sequence and splitting off the tag both rely on the
  // length.
  if (frame.size() < secure_frame_overhead)
    return secure_fail(SecureChannelErrorKind::TruncatedSecureFrame);
  const std::uint64_t sequence = get_u64_le(frame.data());
  if (sequence != incoming.next_sequence)
    return std::unexpected(SecureChannelError::unexpected_sequence(incoming.next_sequence, sequence));

  const auto nonce = frame_nonce(incoming, sequence);
  const auto associated_data = frame_associated_data(sequence);
  const auto sealed = frame.subspan(8);
  const auto tag = sealed.last<crypto::chacha20_poly1305_tag_size>();
  // Decryption works in place, so it runs on a copy and the caller's frame stays as received.
  crypto::Bytes plaintext(sealed.begin(), sealed.end() - crypto::chacha20_poly1305_tag_size);
  auto* cipher = incoming.cipher.keyed(incoming.key);
  if (!cipher || !cipher->open_in_place(nonce, associated_data, plaintext, tag))
    return secure_fail(SecureChannelErrorKind::AuthenticationFailed);
  // Guards front() and the erase below, which both need at least the kind byte.
  if (plaintext.empty())
    return secure_fail(SecureChannelErrorKind::TruncatedSecureFrame);
  const std::uint8_t kind = plaintext.front();
  if (kind == static_cast<std::uint8_t>(ControlKind::Secure))
    return secure_fail(SecureChannelErrorKind::NestedSecureFrame);
  if (!is_control_kind(kind))
    return secure_fail(SecureChannelErrorKind::UnknownInnerFrameType);
  // Accepting the highest number would wrap next_sequence to 0 and start the numbering over.
  if (sequence == last_sequence)
    return secure_fail(SecureChannelErrorKind::SequenceExhausted);

  incoming.next_sequence = sequence + 1;
  plaintext.erase(plaintext.begin()); // the payload keeps the buffer the frame was opened into
  return InnerMessage{static_cast<ControlKind>(kind), std::move(plaintext)};
}

} // namespace tessaline::protocol
