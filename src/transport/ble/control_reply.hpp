#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>

#include "transport/ble/ble_errors.hpp"
#include "transport/ble/pre_pairing_buffer.hpp"
#include "transport/ble/retire_signal.hpp"
#include "transport/ble/session_authentication.hpp"
#include "transport/ble/worker_time.hpp"
#include "transport/protocol/control_kind.hpp"

namespace tessaline::ble {

inline constexpr std::string_view unencrypted_before_pairing_text =
    "unencrypted Bluetooth input arrived before pairing completed";
inline constexpr std::string_view disconnected_during_pairing_text = "iPad disconnected during Bluetooth pairing";

// What the steps of the pairing exchange read from and keep for later: the session's receivers, the stop signal,
// the time, and the Secure frames that arrive before the channel exists.
struct PairingIo {
  SessionReceivers receivers;
  const RetireSignal& stop;
  const WorkerTime& time;
  PrePairingBuffer& early_frames;
};

// An event-characteristic value while the exchange runs: a Secure frame is kept (kind byte removed) for the secure
// loop to open later; anything else the iPad sends there before pairing completed ends the attempt.
TransportResult<void> keep_early_frame(std::span<const std::uint8_t> value, PrePairingBuffer& early_frames);

// Waits for the control value of kind `expected` and yields the bytes after its kind. A Revoke is the iPad
// refusing (BluetoothTrustRejected); any other kind, a lost link, a read problem, a stop or the timeout ends the
// wait with its error. A lost link while waiting for the PairingAck means the iPad gave the pairing up
// (BluetoothPairingCancelled).
asio::awaitable<TransportResult<std::vector<std::uint8_t>>>
await_control_reply(PairingIo io, protocol::ControlKind expected, std::chrono::steady_clock::duration timeout);

} // namespace tessaline::ble
