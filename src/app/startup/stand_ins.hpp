#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/coordinator_services.hpp"
#include "app/core/desktop_shell_services.hpp"
#include "app/core/wifi_manager.hpp"
#include "transport/ble/gatt_session.hpp"
#include "transport/core/transport.hpp"

// The receiver's pieces where this machine offers little: no Bluetooth GATT session, no Wi-Fi discovery, a status kept
// in memory, no settings inbox, no foreground detection. Each sits behind the coordinator's interface for it.
namespace tessaline::startup {

// The Bluetooth LE transport on this PC's radio: it scans, lists and chooses iPads around the trust store. A chosen
// iPad meets the GATT session below.
std::shared_ptr<const transport::Transport> bluetooth_transport(const core::CoordinatorTrust& trust);

// The GATT session this receiver has for a chosen iPad: none. It ends at once with "Bluetooth LE sessions are not
// available in this receiver", so the worker backs off and goes on discovering.
std::shared_ptr<ble::GattSession> unavailable_gatt_session();

// A Wi-Fi manager that discovers nothing and never becomes ready.
std::unique_ptr<core::WifiManager> idle_wifi_manager();

// Keeps the last written record in memory: this receiver writes no status file.
class MemoryStatusSnapshot final : public core::StatusSnapshot {
public:
  Result<void> write(const records::StatusRecord& record) override;
  void remove() override;
  std::optional<records::StatusRecord> last() const { return last_; }
  int writes() const { return writes_; }

private:
  std::optional<records::StatusRecord> last_;
  int writes_ = 0;
};

// An inbox that never holds a request.
std::unique_ptr<core::ControlRequestInbox> empty_control_inbox();

// Foreground detection for a desktop that cannot tell: every gesture uses the global binding.
std::unique_ptr<core::ForegroundDetector> unknown_foreground();

} // namespace tessaline::startup
