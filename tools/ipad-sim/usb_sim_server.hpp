#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/result.hpp"
#include "tools/ipad-sim/sim_config.hpp"
#include "tools/ipad-sim/sim_recorder.hpp"

namespace tessaline::ipad_sim {

// The simulated iPad app's port 2347 as the multiplexer service reaches it: a loopback TCP listener where
// every accepted stream runs one USB session (sessions numbered from 1, each with the same configuration), so a
// receiver that reconnects after an error meets the same iPad again.
// Everything runs on the executor, which must be run by one thread; destroy the object only once the executor
// no longer runs it.
class UsbIpadSimServer {
public:
  UsbIpadSimServer(asio::any_io_executor executor, SimConfig config, std::shared_ptr<SimRecorder> recorder);
  ~UsbIpadSimServer();
  UsbIpadSimServer(const UsbIpadSimServer&) = delete;
  UsbIpadSimServer& operator=(const UsbIpadSimServer&) = delete;

  // Binds and listens (port 0 picks a free one) and starts accepting; gives the bound address.
  Result<asio::ip::tcp::endpoint> listen(asio::ip::tcp::endpoint address);
  // Closes the listener and every session's stream; the sessions then end and record why.
  void stop();

  std::uint32_t sessions_started() const { return sessions_; }

private:
  asio::awaitable<void> accept_loop();

  asio::any_io_executor executor_;
  SimConfig config_;
  std::shared_ptr<SimRecorder> recorder_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<asio::ip::tcp::socket>> streams_;
  std::uint32_t sessions_ = 0;
};

} // namespace tessaline::ipad_sim
