#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/core/active_area_overlay.hpp"
#include "app/core/paired_ipads.hpp"
#include "app/records/status_record.hpp"
#include "support/result.hpp"
#include "transport/protocol/trust_records.hpp"
#include "transport/protocol/trust_store.hpp"

// What the coordinator drives of the Wi-Fi manager. Wi-Fi is not a transport of the transport interface: the
// coordinator calls these directly from its own task, and the sessions' events arrive in its event channel.
namespace tessaline::core {

// One Wi-Fi environment's trust as the cable's trust exchange needs it: where its peers live, whether they outlive
// this run, and the receiver's signing public key there (the one the iPad is told; the secret key never leaves the
// identity).
struct WirelessTrustIdentity {
  std::shared_ptr<protocol::TrustStore> store;
  bool persistent = true;
  std::optional<std::array<std::uint8_t, 32>> signing_key;
  bool lab = false;
};

// What forgetting a Wi-Fi peer did: the endpoint texts that named it (so the coordinator can drop them from its
// choices and lists), whether a peer was removed, and which.
struct WifiForgetOutcome {
  std::vector<std::string> endpoints;
  bool removed = false;
  std::optional<protocol::PeerId> peer_id;
  bool lab = false;

  bool operator==(const WifiForgetOutcome&) const = default;
};

inline constexpr std::string_view lab_trust_unavailable = "Tessaline Lab trust is unavailable.";

class WifiManager : public WifiDeviceLists, public WifiOverlayOutlet {
public:
  // False for a manager without discovery: the coordinator's Wi-Fi step then does nothing.
  virtual bool is_ready() = 0;
  // Whether discovery works, and whether the system denied it the local network.
  virtual bool wifi_available() = 0;
  virtual bool access_denied() = 0;

  // Both environments' trust for the cable's trust exchange: production first, then lab when there is one.
  virtual std::vector<WirelessTrustIdentity> wireless_identities() = 0;

  // Discovery.
  virtual bool discovery_changed() = 0;
  virtual void take_discovery() = 0;
  // Forgets every hold, empties the list and browses again; nothing is taken until a browser publishes anew.
  virtual void refresh_discovery() = 0;
  virtual void signal_browsers() = 0;

  // The coordinator's known devices: the cabled iPad's row (appended last to the device list) and the Bluetooth
  // devices, which automatic connection matches against.
  virtual void set_known_devices(std::span<const records::DeviceEntry> devices) = 0;

  // Connecting.
  virtual void auto_connect(const std::optional<protocol::PeerId>& requested) = 0;
  virtual bool connect_endpoint(const std::string& endpoint, std::span<const records::DeviceEntry> bluetooth) = 0;
  virtual bool connect_preferred(const std::string& endpoint, std::span<const records::DeviceEntry> bluetooth) = 0;
  virtual std::optional<std::string> bluetooth_twin_for_endpoint(const std::string& endpoint,
                                                                 std::span<const records::DeviceEntry> bluetooth) = 0;

  // The running session.
  virtual bool has_session() = 0;
  virtual std::optional<std::uint64_t> session_generation() = 0;
  virtual std::optional<std::string> session_endpoint() = 0;
  // Whether the running session's peer was forgotten while it ran; false without a session.
  virtual bool trust_removed() = 0;
  // The coordinator no longer wants the session to follow discovery.
  virtual void clear_follow_discovery() = 0;
  virtual bool close_session() = 0;
  // Ends the session without telling it first and holds its iPad off automatic reconnection for a moment;
  // returns the session's Bluetooth twin id.
  virtual std::optional<std::string> disconnect_session() = 0;
  // The session of this generation reported its own end (the iPad closed the link, it timed out, it failed): its
  // record goes without a hold, so the automatic rules apply to its iPad as to any other. Another generation's end
  // changes nothing.
  virtual void session_ended(std::uint64_t generation) = 0;
  virtual void clear_reconnect_holds() = 0;
  // Marks the peer (the given production one, else the session's, else the one the text names) as disconnected in
  // its trust store, so it is not connected automatically until it wakes again.
  virtual Result<void> record_wifi_disconnect(const std::optional<protocol::PeerId>& peer_id,
                                              const std::optional<std::string>& endpoint) = 0;
  // The user's answer to the session's pairing prompt; false when it could not be handed over.
  virtual bool answer_pairing(const std::string& attempt_id, bool accept) = 0;
  virtual Result<WifiForgetOutcome> forget_wifi_peer(const std::string& endpoint) = 0;

  // Ends the browsers and drops the session.
  virtual asio::awaitable<void> shutdown() = 0;
};

} // namespace tessaline::core
