#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include "app/core/active_area_overlay.hpp"
#include "app/core/paired_ipads.hpp"
#include "app/records/status_record.hpp"

// What the coordinator drives of the Wi-Fi manager. Wi-Fi is not a transport of the transport interface: the
// coordinator calls these directly, and the manager's own events arrive in the coordinator's event channel.
namespace tessaline::core {

class WifiManager : public WifiDeviceLists, public WifiOverlayOutlet {
public:
  // Whether the manager is ready for its periodic step.
  virtual bool is_ready() = 0;
  // Every 30 ms.
  virtual void periodic_step() = 0;
  // Every 500 ms: time-outs and retries of the manager's own sessions.
  virtual void upkeep() = 0;
  // The known devices and, while Wi-Fi is the current transport with a chosen device, that device's id.
  virtual void set_known_devices(std::span<const records::DeviceEntry> devices,
                                 std::optional<protocol::PeerId> chosen) = 0;
  // Clears the flag of a device selection that waited too long.
  virtual void clear_selection_flag() = 0;
  virtual asio::awaitable<void> shutdown() = 0;

  // Settings requests that reach the Wi-Fi side. A manager without discovery lists no device and runs no session,
  // so for it there is nothing to connect, end, forget or look for again.
  virtual void connect_device(const std::string& /*id*/) {}
  virtual void disconnect() {}
  virtual void forget_device(const std::string& /*endpoint*/) {}
  virtual void refresh_discovery() {}
};

} // namespace tessaline::core
