#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/desktop_shell_services.hpp"
#include "app/core/display_profile_steps.hpp"
#include "app/core/wifi_manager.hpp"
#include "platform/key_state.hpp"
#include "transport/core/transport.hpp"

// The receiver's pieces where this machine offers little: no Bluetooth radio, no Wi-Fi discovery, a status kept in
// memory, no settings inbox, no foreground detection. Each sits behind the coordinator's interface for it.
namespace tessaline::startup {

// A Bluetooth LE transport for a PC without a radio: every session start fails with "no Bluetooth radio".
std::shared_ptr<const transport::Transport> no_radio_bluetooth_transport();

// A Wi-Fi manager that discovers nothing and never becomes ready.
std::unique_ptr<core::WifiManager> idle_wifi_manager();

// Keeps the last written record in memory for the coordinator to compare against.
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

// The virtual key of a clutch key name ("LeftAlt", "RightAlt", "LeftShift", "RightShift", "LeftControl",
// "RightControl").
std::optional<std::uint16_t> clutch_key_vk(std::string_view key_name);

// A clutch fed by the platform's key state: each poll compares the key with its last state and reports presses
// and releases on the channel.
std::unique_ptr<core::KeyboardClutch> key_state_clutch(std::unique_ptr<platform::KeyState> keys);

// config.toml edits through the configuration's locked members.
std::unique_ptr<core::ConfigFiles> locked_config_files();

} // namespace tessaline::startup
