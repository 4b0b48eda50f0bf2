#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include <asio/awaitable.hpp>

#include "wireless/udp_socket.hpp"

namespace tessaline::wireless {

// Where the link's handshake, pairing and session loops read the time and wait for their deadlines. The link never
// sleeps past a deadline it has computed from `now`, so a clock that jumps straight to the next deadline (a test's
// virtual time) sees exactly the instants the loops act on.
class LinkClock {
public:
  virtual ~LinkClock() = default;
  virtual Instant now() const = 0;
  // Returns once `deadline` has been reached, or earlier when the awaiting operation is cancelled.
  virtual asio::awaitable<void> wait_until(Instant deadline) const = 0;
};

// Monotonic time and the runtime's steady timers.
const LinkClock& steady_link_clock();

// The length of the next datagram of at most 1200 bytes, or nothing once `deadline` on `clock` is reached. Larger
// datagrams and transient errors are skipped; another error is Io.
asio::awaitable<WirelessResult<std::optional<std::size_t>>> receive_before(UdpSocket& socket, ReceiveBuffer buffer,
                                                                           Instant deadline, const LinkClock& clock);

} // namespace tessaline::wireless
