/*
 * Polls a socket for a waiting datagram and a schedule for a due tick, without blocking.
 */
#include "wireless/browse_sources.hpp"

#include <asio/error.hpp>

#include "wireless/discovery/mdns_sockets.hpp"

namespace tessaline::wireless {

std::optional<Datagram> DatagramSource::poll() {
  if (!socket_ || !socket_->is_open())
    return std::nullopt;
  asio::ip::udp::endpoint from;
  Datagram datagram;
  datagram.size = socket_->receive_from(asio::buffer(buffer_.data(), buffer_.size()), from, 0, datagram.error);
  // Nothing waiting is no event; other errors go to the caller inside the datagram.
  if (datagram.error == asio::error::would_block || datagram.error == asio::error::try_again)
    return std::nullopt;
  if (!datagram.error)
    datagram.source = discovery::from_endpoint(from);
  return datagram;
}

std::optional<Ticker::TimePoint> Ticker::poll() {
  const TimePoint now = clock_.steady_now();
  if (now < next_)
    return std::nullopt;
  const TimePoint scheduled = next_;
  next_ += period_;
  // With period 10, next_ 110 and now 137, this adds (27 / 10 + 1) * 10 = 30, giving 140.
  if (next_ <= now)
    next_ += ((now - next_) / period_ + 1) * period_;
  return scheduled;
}

} // namespace tessaline::wireless
