/*
 * Builds sessions with fixed keys and takes comparable copies of their state, so a test can
 * snapshot a session, hand it a datagram and compare the two snapshots. Keys and payloads are one
 * repeated byte, which makes runs repeatable.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "wireless/datagram_session.hpp"

namespace tessaline::wireless::test {

inline DatagramKey key_of(std::uint8_t fill) {
  DatagramKey key{};
  key.fill(fill);
  return key;
}

// Both ends of one link: each one's send key is the other's receive key.
struct DatagramPair {
  DatagramSession receiver{key_of(0x11), key_of(0x22)};
  DatagramSession ipad{key_of(0x22), key_of(0x11)};
};

inline Bytes payload_of(std::size_t size, std::uint8_t fill = 0x5a) { return Bytes(size, fill); }

// Everything of a session that a refused datagram must leave as it was.
struct SessionSnapshot {
  // The defaulted equality compares just the members listed here, so a new piece of session state
  // has to be added both here and in snapshot() to be noticed.
  std::uint64_t send_counter, last_fast_counter, replay_top, replay_bitmap;
  std::uint32_t last_sent_sequence, last_delivered_sequence, last_sent_edge, last_delivered_edge;
  bool close_acknowledged;
  std::vector<std::uint32_t> unacknowledged, reordered;
  bool operator==(const SessionSnapshot&) const = default;
};

inline SessionSnapshot snapshot(const DatagramSession& session) {
  // Filled by position: two swapped members of the same type would still compile.
  SessionSnapshot view{session.send_counter,
                       session.last_fast_counter,
                       session.replay_top,
                       session.replay_bitmap,
                       session.last_sent_sequence,
                       session.last_delivered_sequence,
                       session.last_sent_edge,
                       session.last_delivered_edge,
                       session.close_acknowledged,
                       {},
                       {}};
  // Just the sequence numbers are kept, not the pending contents.
  for (const auto& [sequence, pending] : session.unacknowledged)
    view.unacknowledged.push_back(sequence);
  for (const auto& [sequence, message] : session.reorder_buffer)
    view.reordered.push_back(sequence);
  return view;
}

} // namespace tessaline::wireless::test
