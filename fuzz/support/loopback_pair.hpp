#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <utility>

// Two ends of one loopback TCP connection for a harness that runs a whole stream per input. One listener serves
// the whole run; each input connects anew and its connection is closed with a reset, so millions of inputs leave no
// connections waiting out their close.
namespace tessaline::fuzz {

inline asio::ip::tcp::acceptor& loopback_listener() {
  static asio::io_context context;
  static asio::ip::tcp::acceptor acceptor = [] {
    asio::ip::tcp::acceptor made(context);
    const asio::ip::tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    made.open(loopback.protocol());
    made.bind(loopback);
    made.listen();
    return made;
  }();
  return acceptor;
}

inline void close_at_once(asio::ip::tcp::socket& socket) {
  asio::error_code ignored;
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

// The connecting end and the accepted end, or both closed when the connection could not be made. Nothing throws:
// libFuzzer's time-out signal may interrupt a call, which is then tried again. The accepted end is the one whose
// peer is the connecting end, so a stray connection an earlier input left behind is closed, never taken for this
// one.
inline std::pair<asio::ip::tcp::socket, asio::ip::tcp::socket> loopback_pair(asio::io_context& io) {
  auto& listener = loopback_listener();
  asio::ip::tcp::socket near(io);
  asio::ip::tcp::socket far(io);
  asio::error_code error;
  const auto target = listener.local_endpoint(error);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (near.is_open())
      close_at_once(near);
    near.connect(target, error);
    if (!error)
      break;
  }
  if (error)
    return {std::move(near), std::move(far)};
  const auto mine = near.local_endpoint(error);
  for (int attempt = 0; !error && attempt < 64; ++attempt) {
    asio::ip::tcp::socket accepted(io);
    listener.accept(accepted, error);
    if (error == asio::error::interrupted) {
      error = {};
      continue;
    }
    if (error)
      break;
    asio::error_code ignored;
    if (accepted.remote_endpoint(ignored) == mine) {
      far = std::move(accepted);
      break;
    }
    close_at_once(accepted);
  }
  if (!far.is_open())
    close_at_once(near);
  return {std::move(near), std::move(far)};
}

} // namespace tessaline::fuzz
