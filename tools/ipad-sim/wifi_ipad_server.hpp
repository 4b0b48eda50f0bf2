#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "support/result.hpp"
#include "support/timer.hpp"
#include "tools/ipad-sim/sim_config.hpp"
#include "tools/ipad-sim/wifi_handshake.hpp"
#include "wireless/datagram_session.hpp"

namespace tessaline::ipad_sim {

// Ways the simulated iPad misbehaves on Wi-Fi.
enum class WifiFault {
  None,
  Silent,         // reads everything and answers nothing
  WrongSignature, // answers the ClientHello with a ServerHello whose signature does not hold
  Cancel,         // answers the NonceReveal with its Cancel
};

std::optional<WifiFault> wifi_fault_from_name(std::string_view name);

struct WifiConfig {
  WifiIdentity identity;
  // The handshake context: the DNS-SD service type the receiver found the iPad under.
  std::string service_type = "_tessaline._udp";
  WifiFault fault = WifiFault::None;
  HelloSettings hello;
  // Run after the receiver's Hello arrived, once the iPad's own Hello is out.
  std::vector<ScriptStep> script = default_script();
};

// The iPad app's side of the Wi-Fi link on one UDP socket: it answers each receiver address (every connection
// attempt comes from a socket of its own) with the handshake, keeps the receivers it paired with so their trusted
// hellos are answered next time, and serves the link: acknowledgements, Pongs, retransmissions, its Hello and
// script once the receiver's Hello came, an answer to the receiver's Revoke. It reports what happens as lines (see
// README.md). Everything runs on the executor, which one thread runs.
class WifiIpadServer {
public:
  using Report = std::function<void(std::string)>;

  WifiIpadServer(asio::any_io_executor executor, WifiConfig config, Report report);
  ~WifiIpadServer();
  WifiIpadServer(const WifiIpadServer&) = delete;
  WifiIpadServer& operator=(const WifiIpadServer&) = delete;

  // Binds (port 0 picks a free one) and starts serving; gives the bound address.
  Result<asio::ip::udp::endpoint> bind(const asio::ip::udp::endpoint& address);
  // One stdin command (README.md); answered with "ok <line>" or "error <reason>".
  void command(std::string_view line);
  void stop();

  struct Peer;

private:
  asio::awaitable<void> receive_loop();
  asio::awaitable<void> retransmit_loop();
  asio::awaitable<void> run_script(std::shared_ptr<Peer> peer);
  asio::awaitable<void> run_step(std::shared_ptr<Peer> peer, const ScriptStep& current);

  void handle(const asio::ip::udp::endpoint& from, ByteView datagram);
  void handle_handshake(const asio::ip::udp::endpoint& from, ByteView datagram);
  void handle_link(Peer& peer, ByteView datagram);
  void deliver(const std::shared_ptr<Peer>& peer, wireless::DeliveredMessage message);
  Result<void> send_link(Peer& peer, wireless::DatagramKind kind, ByteView payload);
  void send_raw(const asio::ip::udp::endpoint& to, ByteView datagram);
  void rearm_retransmissions();
  std::shared_ptr<Peer> current_link() const;

  asio::any_io_executor executor_;
  WifiConfig config_;
  Report report_;
  asio::ip::udp::socket socket_;
  Timer retransmit_timer_;
  std::map<asio::ip::udp::endpoint, std::shared_ptr<Peer>> peers_;
  std::shared_ptr<Peer> latest_link_;
  PairedReceivers paired_;
  bool muted_ = false;
  bool stopped_ = false;
};

} // namespace tessaline::ipad_sim
