#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "support/channels/notify.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/mdns_browser_state.hpp"
#include "wireless/discovery/mdns_sockets.hpp"
#include "wireless/discovery/network_interface.hpp"
#include "wireless/discovery/record_cache.hpp"
#include "wireless/discovery/socket_address.hpp"

namespace tessaline::wireless {

inline constexpr std::size_t mdns_receive_buffer_size = 9000;
// Capacity of the channel of record batches from an interface's native browser to its multicast browser.
inline constexpr std::size_t record_batch_capacity = 32;

using SocketOpener =
    std::function<discovery::SocketResult(const asio::any_io_executor&, const discovery::NetworkInterface&)>;

// How the browser (re)opens its sockets; the real ones unless a test puts its own in.
struct MdnsSocketOpeners {
  SocketOpener query = discovery::open_query_socket;
  SocketOpener listener = discovery::open_multicast_listener;
};

// What one interface's multicast browser is handed when its cycle starts.
struct InterfaceSockets {
  discovery::SocketResult query; // the socket, or the error that kept it from opening
  discovery::SocketAddress destination;
  discovery::NetworkInterface interface;
  std::optional<asio::ip::udp::socket> listener; // opened by the browser itself
  channels::Receiver<discovery::RecordCache> batches;
  // Given when PTR records are about to expire; the interface's native browser browses again on it.
  channels::Notify refresh;
  MdnsSocketOpeners openers;
};

// Browses `service` on one interface with multicast DNS until nobody receives its reports: queries every 2 s,
// asks again for records about to expire, reads unicast replies and the link's multicast traffic from the link
// only, merges the native browser's batches, and reports the interface's services whenever they (or the
// access-denied flag) change. All waits are on `clock`.
asio::awaitable<void> run_mdns_browser(discovery::DnsName service, InterfaceSockets sockets,
                                       channels::Sender<discovery::InterfaceReport> reports, const Clock& clock);

} // namespace tessaline::wireless
