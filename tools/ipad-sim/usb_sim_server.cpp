/*
 * Accepts loopback streams and starts a detached session for each, all on one executor. The server
 * keeps only weak references to the sockets: sessions own them, while `stop()` can still close
 * those that are alive, which makes their pending reads fail and the sessions end.
 */
#include "tools/ipad-sim/usb_sim_server.hpp"

#include "support/tcp_listen.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

#include "tools/ipad-sim/usb_session.hpp"

namespace tessaline::ipad_sim {

using asio::ip::tcp;

UsbIpadSimServer::UsbIpadSimServer(asio::any_io_executor executor, SimConfig config,
                                   std::shared_ptr<SimRecorder> recorder)
    : executor_(executor), config_(std::move(config)), recorder_(std::move(recorder)), acceptor_(executor) {}

UsbIpadSimServer::~UsbIpadSimServer() { stop(); }

Result<tcp::endpoint> UsbIpadSimServer::listen(tcp::endpoint address) {
  std::error_code error = open_listener(acceptor_, address);
  if (error) {
    return fail("cannot listen: {}", error.message());
  }
  // Asked of the socket because a requested port 0 is replaced by the one actually bound.
  auto bound = acceptor_.local_endpoint(error);
  if (error)
    return fail("cannot listen: {}", error.message());
  asio::co_spawn(executor_, accept_loop(), asio::detached);
  return bound;
}

void UsbIpadSimServer::stop() {
  std::error_code ignored;
  acceptor_.close(ignored);
  for (auto& weak : streams_) {
    if (auto stream = weak.lock())
      stream->close(ignored);
  }
  streams_.clear();
}

asio::awaitable<void> UsbIpadSimServer::accept_loop() {
  for (;;) {
    auto stream = std::make_shared<tcp::socket>(executor_);
    auto [error] = co_await acceptor_.async_accept(*stream, asio::experimental::as_tuple(asio::use_awaitable));
    if (error)
      co_return; // closed by stop()
    std::error_code ignored;
    stream->set_option(tcp::no_delay(true), ignored);
    // Drops entries of finished sessions before adding one, so the list does not grow with every
    // reconnect.
    std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
    streams_.push_back(stream);
    // Incremented before use, so the first session is number 1.
    asio::co_spawn(executor_, run_usb_session(stream, config_, recorder_, ++sessions_), asio::detached);
  }
}

} // namespace tessaline::ipad_sim
