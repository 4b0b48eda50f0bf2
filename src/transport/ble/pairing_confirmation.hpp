#pragma once

#include <chrono>
#include <string>

#include <asio/awaitable.hpp>

#include "platform/bluetooth_radio.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/bluetooth_worker.hpp"
#include "transport/ble/control_reply.hpp"
#include "transport/link/pairing_window.hpp"

namespace tessaline::ble {

inline constexpr std::string_view pairing_confirmation_expired_text = "Bluetooth pairing confirmation expired";
inline constexpr std::string_view pairing_actions_closed_text = "pairing confirmation channel closed";

// The attempt the user is asked about.
struct PairingPromptDetails {
  std::string ipad_name;
  std::string code;
  std::string attempt_id;
};

// Announces a new pairing to the coordinator (the pairing state, then the prompt with its code) and waits at most
// 120 s for the user's decision on this attempt. A confirmation lets the pairing go on; a cancel tells the iPad with
// an empty Revoke; the iPad's own Revoke or a lost link ends it too. Every ending but confirmation and the stop is
// announced as the prompt's end first, so the coordinator can take it down; decisions for other attempts are
// ignored, and the trust store is never touched here.
asio::awaitable<TransportResult<void>> confirm_bluetooth_pairing(const PairingPromptDetails& prompt, PairingIo io,
                                                                 platform::GattCharacteristic& control,
                                                                 WorkerContext& context);

// Sends the prompt's end, waiting for room as every event but pen input does.
asio::awaitable<TransportResult<void>> announce_pairing_ended(WorkerContext& context);

} // namespace tessaline::ble
