#pragma once

#include <expected>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include "wireless/discovery/network_interface.hpp"
#include "wireless/discovery/socket_address.hpp"

namespace tessaline::discovery {

// Sockets keep the system's error code: whether it means access denied decides what the browser reports.
using SocketResult = std::expected<asio::ip::udp::socket, std::error_code>;

// 224.0.0.251:5353 for an IPv4 interface; [ff02::fb]:5353 scoped to the interface's IPv6 index for IPv6.
SocketAddress mdns_destination(const NetworkInterface& interface);

// The socket that sends our queries and receives unicast replies: bound to the interface's address on a port the
// system picks, sending multicast out of that interface with hop limit 255.
SocketResult open_query_socket(const asio::any_io_executor& executor, const NetworkInterface& interface);

// The socket that hears the link's multicast traffic: port 5353 shared with any responder already on it
// (SO_REUSEADDR), joined to the mDNS group on the interface.
SocketResult open_multicast_listener(const asio::any_io_executor& executor, const NetworkInterface& interface);

// The system refused us the network, as opposed to any other failure.
bool is_access_denied(const std::error_code& error);

asio::ip::udp::endpoint to_endpoint(const SocketAddress& address);
SocketAddress from_endpoint(const asio::ip::udp::endpoint& endpoint);

} // namespace tessaline::discovery
