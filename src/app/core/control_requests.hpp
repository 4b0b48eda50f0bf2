#pragma once

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/records/control_request.hpp"
#include "app/records/status_record.hpp"

namespace tessaline::core {

// The parts of the receiver a Settings request reaches. The coordinator implements them over its links and carries
// each one out when it is called, waits included (stopping or starting the cable, a Bluetooth refresh), so nothing
// of a request is left for later; each call happens with the status record unlocked.
class ControlActions {
public:
  virtual ~ControlActions() = default;
  // Whether the Wi-Fi manager lists a device with this id (else the id names a Bluetooth device).
  virtual bool wifi_lists(const std::string& id) = 0;
  virtual asio::awaitable<void> connect_wifi(const std::string& id) = 0;
  // The Bluetooth device choice: a device, or none.
  virtual asio::awaitable<void> select_bluetooth_device(const std::string& id) = 0;
  virtual asio::awaitable<void> clear_bluetooth_device() = 0;
  // Ends the session of the link in use.
  virtual asio::awaitable<void> disconnect(records::TransportKind transport) = 0;
  // Runs the cable transport again after the user ended its session.
  virtual asio::awaitable<void> reconnect_cable() = 0;
  virtual asio::awaitable<void> confirm_pairing(records::TransportKind transport, const std::string& attempt_id) = 0;
  virtual asio::awaitable<void> cancel_pairing(records::TransportKind transport, const std::string& attempt_id) = 0;
  // Removes the iPad's trust and tells the Wi-Fi side it was forgotten; the error text when that failed.
  virtual asio::awaitable<std::optional<std::string>> forget(const std::string& endpoint) = 0;
  // A new look for devices: the discovery refresh and the Bluetooth refresh.
  virtual asio::awaitable<void> refresh_discovery() = 0;
  virtual asio::awaitable<void> retry_transports() = 0;
  // A selection made for the revision the record still has, whose connection may not start yet (its link is not free,
  // or its row is not listed again yet): the request is to be carried out again later.
  virtual asio::awaitable<void> defer_selection(const records::ControlRequest& request) = 0;
};

// Carries out one Settings request. A request naming a connection revision acts only while the status record still
// has that revision (the user acted on what the window showed then); a selection for that revision that may not start
// yet is deferred, never dropped; pairing requests act only on the attempt the
// record shows; a bare pairing confirmation, which would confirm whatever pairing runs, is ignored. Every decision
// of what a command does is here, in one place.
asio::awaitable<void> carry_out_control_request(const records::ControlRequest& request, records::SharedStatus& status,
                                                ControlActions& actions);

} // namespace tessaline::core
