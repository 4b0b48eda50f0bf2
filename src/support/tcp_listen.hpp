#pragma once

#include <system_error>

#include <asio/ip/tcp.hpp>

namespace tessaline {

// Opens, binds and starts listening on `address`; on failure the acceptor is left closed and the first error
// is returned, so callers word the failure in their own terms.
inline std::error_code open_listener(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& address) {
  std::error_code error;
  acceptor.open(address.protocol(), error);
  if (!error)
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error)
    acceptor.bind(address, error);
  if (!error)
    acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::error_code ignored;
    acceptor.close(ignored);
  }
  return error;
}

} // namespace tessaline
