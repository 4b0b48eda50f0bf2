#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "support/crypto/bytes.hpp"
#include "support/crypto/chacha20_poly1305.hpp"
#include "wireless/datagram_kind.hpp"
#include "wireless/wireless_error.hpp"

namespace tessaline::wireless {

using crypto::Bytes;
using crypto::ByteView;
using Instant = std::chrono::steady_clock::time_point;
using DatagramKey = std::array<std::uint8_t, 32>;

// Counter u64, kind u8, sequence u32 (little-endian); the associated data of the datagram's AEAD.
inline constexpr std::size_t datagram_header_size = 13;
inline constexpr std::size_t datagram_tag_size = 16;
inline constexpr std::size_t datagram_max_size = 1200;
inline constexpr std::size_t datagram_min_size = datagram_header_size + datagram_tag_size;
inline constexpr std::size_t datagram_max_payload = datagram_max_size - datagram_min_size;
// Reliable messages in flight, and how far ahead of the last delivered one a reliable message may be.
inline constexpr std::size_t datagram_window = 64;

inline constexpr std::chrono::milliseconds first_retransmit_delay{20};
inline constexpr std::chrono::milliseconds second_retransmit_delay{45};
inline constexpr std::chrono::milliseconds later_retransmit_delay{90};
inline constexpr std::chrono::milliseconds retransmit_give_up{1500};

struct PendingMessage {
  Bytes payload;
  DatagramKind kind = DatagramKind::Control;
  Instant first_send;
  Instant next_retry;
};

// One message handed to the layer above: its payload and kind.
struct DeliveredMessage {
  Bytes payload;
  DatagramKind kind = DatagramKind::Control;
  bool operator==(const DeliveredMessage&) const = default;
};

struct OpenedDatagram {
  // Now deliverable, in order.
  std::vector<DeliveredMessage> delivered;
  // A sealed Ack or Pong the caller must send.
  std::optional<Bytes> reply;
  // This end's Close is acknowledged and nothing else is outstanding.
  bool closed = false;
};

// The state of one link's datagrams in both directions. Plain fields, because the link above drives it and the
// tests set counters near their ends; the keys are wiped when the session goes.
struct DatagramSession {
  DatagramSession(const DatagramKey& send, const DatagramKey& receive) : send_key(send), receive_key(receive) {}
  DatagramSession(const DatagramSession&) = delete;
  DatagramSession& operator=(const DatagramSession&) = delete;
  DatagramSession(DatagramSession&&) = default;
  DatagramSession& operator=(DatagramSession&&) = default;
  ~DatagramSession();

  DatagramKey send_key;
  DatagramKey receive_key;
  std::uint64_t send_counter = 0;      // of the last datagram sealed
  std::uint64_t last_fast_counter = 0; // of the last Fast datagram delivered
  std::uint64_t replay_top = 0;        // highest counter accepted
  std::uint64_t replay_bitmap = 0;     // bit i: counter replay_top - i accepted
  std::map<std::uint32_t, PendingMessage> unacknowledged;
  std::map<std::uint32_t, DeliveredMessage> reorder_buffer;
  std::uint32_t last_sent_sequence = 0;
  std::uint32_t last_delivered_sequence = 0;
  std::uint32_t last_sent_edge = 0;
  std::uint32_t last_delivered_edge = 0;
  bool close_acknowledged = false;
  // Each direction's cipher, keyed from its key at the first datagram and kept for the session's others.
  std::optional<crypto::ChaCha20Poly1305> send_cipher;
  std::optional<crypto::ChaCha20Poly1305> receive_cipher;
};

// Seals one datagram with the next send counter. A payload over 1171 bytes or a spent counter is Exhausted and
// consumes nothing.
WirelessResult<Bytes> seal_datagram(DatagramSession& session, DatagramKind kind, std::uint32_t sequence,
                                    ByteView payload);

// The send path of every outgoing message: picks the sequence by kind, seals, and keeps Control, Edge and Close for
// retransmission. At most 64 reliable messages are in flight (Exhausted beyond).
WirelessResult<Bytes> prepare_datagram(DatagramSession& session, DatagramKind kind, ByteView payload, Instant now);

// The receive path. Anything malformed, replayed, unauthenticated or out of the window is Packet and leaves the
// session as it was.
WirelessResult<OpenedDatagram> open_datagram(DatagramSession& session, ByteView datagram);

// Reseals every reliable message whose retry instant has come; Timeout once one is 1.5 s old.
WirelessResult<std::vector<Bytes>> collect_retransmissions(DatagramSession& session, Instant now);

// When collect_retransmissions next has work (a retry or a give-up); nothing when nothing is outstanding.
std::optional<Instant> next_retransmit_deadline(const DatagramSession& session);

} // namespace tessaline::wireless
