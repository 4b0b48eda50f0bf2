#include "wireless/datagram_session.hpp"

#include <algorithm>
#include <limits>

#include "support/crypto/chacha20_poly1305.hpp"
#include "support/crypto/constant_time.hpp"
#include "transport/protocol/byte_order.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::wireless {
namespace {

namespace le = protocol::bytes;

constexpr std::uint64_t counter_limit = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t sequence_limit = std::numeric_limits<std::uint32_t>::max();

// The magic, then the counter little-endian.
std::array<std::uint8_t, crypto::chacha20_poly1305_nonce_size> nonce_for(std::uint64_t counter) {
  std::array<std::uint8_t, crypto::chacha20_poly1305_nonce_size> nonce{};
  std::copy(protocol::wifi_magic.begin(), protocol::wifi_magic.end(), nonce.begin());
  le::write_u64(nonce, protocol::wifi_magic.size(), counter);
  return nonce;
}

// The direction's cipher, keyed once; nothing when it cannot be set up.
crypto::ChaCha20Poly1305* cipher_for(std::optional<crypto::ChaCha20Poly1305>& cipher, const DatagramKey& key) {
  if (!cipher) {
    auto created = crypto::ChaCha20Poly1305::create(key);
    if (!created)
      return nullptr;
    cipher.emplace(std::move(*created));
  }
  return &*cipher;
}

struct ReplayWindow {
  std::uint64_t top = 0;
  std::uint64_t bitmap = 0;
};

// Where the window would stand after accepting `counter`, or nothing for a counter seen or too old.
std::optional<ReplayWindow> advance_replay_window(const DatagramSession& session, std::uint64_t counter) {
  if (counter > session.replay_top) {
    const std::uint64_t shift = counter - session.replay_top;
    return ReplayWindow{counter, shift >= 64 ? 1 : (session.replay_bitmap << shift) | 1};
  }
  const std::uint64_t behind = session.replay_top - counter;
  if (behind > 63)
    return std::nullopt;
  const std::uint64_t bit = std::uint64_t{1} << behind;
  if (session.replay_bitmap & bit)
    return std::nullopt;
  return ReplayWindow{session.replay_top, session.replay_bitmap | bit};
}

std::uint32_t window_end(const DatagramSession& session) {
  const std::uint64_t end = std::uint64_t{session.last_delivered_sequence} + datagram_window;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, sequence_limit));
}

// The kind's rules on sequence and payload, checked before anything is committed.
bool follows_kind_rules(const DatagramSession& session, DatagramKind kind, std::uint32_t sequence,
                        std::size_t payload_size) {
  switch (kind) {
  case DatagramKind::Fast:
    return payload_size > 0;
  case DatagramKind::Control:
  case DatagramKind::Edge:
    return sequence != 0 && sequence <= window_end(session) && payload_size > 0;
  case DatagramKind::Close:
    return sequence != 0 && sequence <= window_end(session) && payload_size == 0;
  case DatagramKind::Ack:
    return sequence != 0 && payload_size == 0;
  case DatagramKind::Ping:
  case DatagramKind::Pong:
    return sequence == 0 && payload_size == 8;
  }
  return false;
}

// Files a reliable message and hands out the gap-free run that follows the last delivered one.
void file_and_deliver(DatagramSession& session, DatagramKind kind, std::uint32_t sequence, Bytes payload,
                      OpenedDatagram& result) {
  if (sequence > session.last_delivered_sequence)
    session.reorder_buffer.try_emplace(sequence, DeliveredMessage{std::move(payload), kind});
  while (session.last_delivered_sequence != sequence_limit) {
    const auto next = session.reorder_buffer.find(session.last_delivered_sequence + 1);
    if (next == session.reorder_buffer.end())
      break;
    session.last_delivered_sequence = next->first;
    if (next->second.kind == DatagramKind::Edge)
      session.last_delivered_edge = next->first;
    const bool close = next->second.kind == DatagramKind::Close;
    result.delivered.push_back(std::move(next->second));
    session.reorder_buffer.erase(next);
    if (close)
      break;
  }
}

} // namespace

DatagramSession::~DatagramSession() {
  crypto::secure_wipe(send_key);
  crypto::secure_wipe(receive_key);
}

WirelessResult<Bytes> seal_datagram(DatagramSession& session, DatagramKind kind, std::uint32_t sequence,
                                    ByteView payload) {
  if (payload.size() > datagram_max_payload || session.send_counter == counter_limit)
    return wireless_fail(WirelessErrorKind::Exhausted);
  const std::uint64_t counter = session.send_counter + 1;

  Bytes datagram(payload.size() + datagram_min_size);
  const std::span<std::uint8_t> out(datagram);
  le::write_u64(out, 0, counter);
  out[8] = static_cast<std::uint8_t>(kind);
  le::write_u32(out, 9, sequence);
  std::copy(payload.begin(), payload.end(), out.begin() + datagram_header_size);

  const auto nonce = nonce_for(counter);
  auto* cipher = cipher_for(session.send_cipher, session.send_key);
  if (cipher == nullptr ||
      !cipher->seal_in_place(nonce, out.first(datagram_header_size), out.subspan(datagram_header_size, payload.size()),
                             out.last<datagram_tag_size>()))
    return wireless_fail(WirelessErrorKind::Packet);
  session.send_counter = counter;
  return datagram;
}

WirelessResult<Bytes> prepare_datagram(DatagramSession& session, DatagramKind kind, ByteView payload, Instant now) {
  std::uint32_t sequence = 0;
  if (is_reliable(kind)) {
    if (session.last_sent_sequence == sequence_limit || session.unacknowledged.size() >= datagram_window)
      return wireless_fail(WirelessErrorKind::Exhausted);
    sequence = session.last_sent_sequence + 1;
  } else if (kind == DatagramKind::Fast) {
    sequence = session.last_sent_edge;
  }

  auto datagram = seal_datagram(session, kind, sequence, payload);
  if (!datagram || !is_reliable(kind))
    return datagram;

  session.last_sent_sequence = sequence;
  if (kind == DatagramKind::Edge)
    session.last_sent_edge = sequence;
  session.unacknowledged.emplace(
      sequence, PendingMessage{Bytes(payload.begin(), payload.end()), kind, now, now + first_retransmit_delay});
  return datagram;
}

WirelessResult<OpenedDatagram> open_datagram(DatagramSession& session, ByteView datagram) {
  if (datagram.size() < datagram_min_size || datagram.size() > datagram_max_size)
    return wireless_fail(WirelessErrorKind::Packet);
  const std::uint64_t counter = le::read_u64(datagram, 0);
  const auto kind = datagram_kind_from_byte(datagram[8]);
  const std::uint32_t sequence = le::read_u32(datagram, 9);
  if (!kind || counter == 0)
    return wireless_fail(WirelessErrorKind::Packet);

  const auto window = advance_replay_window(session, counter);
  if (!window)
    return wireless_fail(WirelessErrorKind::Packet);

  // The one copy: the ciphertext becomes the payload in place.
  Bytes payload(datagram.begin() + datagram_header_size, datagram.end() - datagram_tag_size);
  const auto nonce = nonce_for(counter);
  auto* cipher = cipher_for(session.receive_cipher, session.receive_key);
  if (cipher == nullptr ||
      !cipher->open_in_place(nonce, datagram.first(datagram_header_size), payload, datagram.last<datagram_tag_size>()))
    return wireless_fail(WirelessErrorKind::Packet);
  if (!follows_kind_rules(session, *kind, sequence, payload.size()))
    return wireless_fail(WirelessErrorKind::Packet);

  session.replay_top = window->top;
  session.replay_bitmap = window->bitmap;

  OpenedDatagram result;
  switch (*kind) {
  case DatagramKind::Fast:
    if (counter > session.last_fast_counter && sequence == session.last_delivered_edge) {
      session.last_fast_counter = counter;
      result.delivered.push_back({std::move(payload), DatagramKind::Fast});
    }
    break;
  case DatagramKind::Control:
  case DatagramKind::Edge:
  case DatagramKind::Close: {
    auto ack = seal_datagram(session, DatagramKind::Ack, sequence, {});
    if (!ack)
      return std::unexpected(ack.error());
    result.reply = std::move(*ack);
    file_and_deliver(session, *kind, sequence, std::move(payload), result);
    break;
  }
  case DatagramKind::Ack: {
    const auto pending = session.unacknowledged.find(sequence);
    if (pending != session.unacknowledged.end()) {
      if (pending->second.kind == DatagramKind::Close)
        session.close_acknowledged = true;
      session.unacknowledged.erase(pending);
    }
    result.closed = session.close_acknowledged && session.unacknowledged.empty();
    break;
  }
  case DatagramKind::Ping: {
    auto pong = seal_datagram(session, DatagramKind::Pong, 0, payload);
    if (!pong)
      return std::unexpected(pong.error());
    result.reply = std::move(*pong);
    break;
  }
  case DatagramKind::Pong:
    result.delivered.push_back({std::move(payload), DatagramKind::Pong});
    break;
  }
  return result;
}

WirelessResult<std::vector<Bytes>> collect_retransmissions(DatagramSession& session, Instant now) {
  std::vector<Bytes> resealed;
  for (auto& [sequence, pending] : session.unacknowledged) {
    if (now >= pending.first_send + retransmit_give_up)
      return wireless_fail(WirelessErrorKind::Timeout);
    if (now < pending.next_retry)
      continue;
    auto datagram = seal_datagram(session, pending.kind, sequence, pending.payload);
    if (!datagram)
      return std::unexpected(datagram.error());
    resealed.push_back(std::move(*datagram));
    const bool first_retry = pending.next_retry == pending.first_send + first_retransmit_delay;
    pending.next_retry = now + (first_retry ? second_retransmit_delay : later_retransmit_delay);
  }
  return resealed;
}

std::optional<Instant> next_retransmit_deadline(const DatagramSession& session) {
  std::optional<Instant> earliest;
  for (const auto& [sequence, pending] : session.unacknowledged) {
    const Instant due = std::min(pending.next_retry, pending.first_send + retransmit_give_up);
    if (!earliest || due < *earliest)
      earliest = due;
  }
  return earliest;
}

} // namespace tessaline::wireless
