#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/desktop_shell_services.hpp"
#include "app/core/display_profile_steps.hpp"
#include "app/core/wifi_manager.hpp"
#include "platform/key_state.hpp"
#include "transport/core/transport.hpp"

// The least working pieces of the subsystems that come later: each keeps the coordinator running with what this
// machine has, and each is replaced behind its interface by the subsystem's own piece.
namespace tessaline::core {

// A Bluetooth LE transport for a PC without a radio: every session start fails with "no Bluetooth radio".
std::shared_ptr<const transport::Transport> no_radio_bluetooth_transport();

// A Wi-Fi manager that discovers nothing and never becomes ready.
std::unique_ptr<WifiManager> idle_wifi_manager();

// Keeps the last written record in memory (the status file comes with the desktop shell).
class MemoryStatusSnapshot final : public StatusSnapshot {
public:
  Result<void> write(const StatusRecord& record) override;
  void remove() override;
  std::optional<StatusRecord> last() const { return last_; }
  int writes() const { return writes_; }

private:
  std::optional<StatusRecord> last_;
  int writes_ = 0;
};

// An inbox that never holds a request.
std::unique_ptr<ControlRequestInbox> empty_control_inbox();

// Foreground detection for a desktop that cannot tell: every gesture uses the global binding.
std::unique_ptr<ForegroundDetector> unknown_foreground();

// The virtual key of a clutch key name ("LeftAlt", "RightAlt", "LeftShift", "RightShift", "LeftControl",
// "RightControl").
std::optional<std::uint16_t> clutch_key_vk(std::string_view key_name);

// A clutch fed by the platform's key state: each poll compares the key with its last state and reports presses
// and releases on the channel.
std::unique_ptr<KeyboardClutch> key_state_clutch(std::unique_ptr<platform::KeyState> keys);

// config.toml edits through the configuration's locked members.
std::unique_ptr<ConfigFiles> locked_config_files();

} // namespace tessaline::core
