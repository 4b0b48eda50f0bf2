// Wi-Fi link datagrams from the iPad: the input as a conversation of datagrams opened in order on one session under
// fixed keys, so a corpus sealed under them reaches the reorder buffer, the replay window and the acknowledgements.
#include <algorithm>

#include "fuzz/support/fuzz_input.hpp"
#include "wireless/datagram_session.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::wireless;

DatagramKey key_from(std::uint8_t first) {
  DatagramKey key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

// What a refused datagram must leave as it was.
struct Snapshot {
  std::uint64_t send_counter, last_fast_counter, replay_top, replay_bitmap;
  std::uint32_t last_delivered_sequence, last_delivered_edge;
  std::size_t buffered, unacknowledged;
  bool close_acknowledged;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const DatagramSession& session) {
  return {session.send_counter,          session.last_fast_counter,       session.replay_top,
          session.replay_bitmap,         session.last_delivered_sequence, session.last_delivered_edge,
          session.reorder_buffer.size(), session.unacknowledged.size(),   session.close_acknowledged};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The receiver's view: it sends with the client key and opens with the server key (0x40, 0x41, ...).
  DatagramSession session(key_from(0x20), key_from(0x40));
  // One reliable message of its own in flight, so an Ack from the input has something to end.
  (void)prepare_datagram(session, DatagramKind::Control, std::array<std::uint8_t, 1>{1}, Instant{});
  for (const fuzz::Bytes datagram : fuzz::split_messages({data, size})) {
    const Snapshot before = snapshot(session);
    auto opened = open_datagram(session, datagram);
    if (!opened) {
      fuzz::require(snapshot(session) == before, "a refused datagram changes nothing");
      continue;
    }
    fuzz::require(!open_datagram(session, datagram), "a datagram opens only once");
    fuzz::require(session.last_delivered_sequence >= before.last_delivered_sequence, "delivery never goes back");
    fuzz::require(session.reorder_buffer.size() <= datagram_window, "the reorder buffer stays inside the window");
    for (const DeliveredMessage& message : opened->delivered)
      fuzz::require(message.kind == DatagramKind::Close ? message.payload.empty() : !message.payload.empty(),
                    "only a Close is delivered empty");
  }
  return 0;
}
