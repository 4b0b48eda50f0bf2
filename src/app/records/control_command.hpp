#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "app/records/published_update_state.hpp"
#include "support/strict_json_reader.hpp"

namespace tessaline::records {

// What the settings window asks the receiver to do, carried inside a control request. The variants stand in their
// declaration order; `connection_revision` is the revision of the status record the settings window was showing.
namespace command {
struct SelectForRevision {
  std::string id;
  std::uint64_t connection_revision = 0;
  bool operator==(const SelectForRevision&) const = default;
};
struct CancelPending {
  std::string id;
  std::uint64_t connection_revision = 0;
  bool operator==(const CancelPending&) const = default;
};
struct DisconnectForRevision {
  std::uint64_t connection_revision = 0;
  bool operator==(const DisconnectForRevision&) const = default;
};
struct ForgetForRevision {
  std::uint64_t connection_revision = 0;
  bool operator==(const ForgetForRevision&) const = default;
};
struct DisconnectBluetooth {
  bool operator==(const DisconnectBluetooth&) const = default;
};
struct SelectBluetoothDevice {
  std::string id;
  bool operator==(const SelectBluetoothDevice&) const = default;
};
struct RetryTransports {
  bool operator==(const RetryTransports&) const = default;
};
struct Rescan {
  bool operator==(const Rescan&) const = default;
};
struct RefreshDiscoveryForRevision {
  std::uint64_t connection_revision = 0;
  bool operator==(const RefreshDiscoveryForRevision&) const = default;
};
struct RetryTransportsForRevision {
  std::uint64_t connection_revision = 0;
  bool operator==(const RetryTransportsForRevision&) const = default;
};
struct ConfirmPairing {
  bool operator==(const ConfirmPairing&) const = default;
};
struct CancelPairing {
  bool operator==(const CancelPairing&) const = default;
};
struct ConfirmPairingForAttempt {
  std::string attempt_id;
  bool operator==(const ConfirmPairingForAttempt&) const = default;
};
struct CancelPairingForAttempt {
  std::string attempt_id;
  bool operator==(const CancelPairingForAttempt&) const = default;
};
struct ForgetDevice {
  std::string endpoint;
  bool operator==(const ForgetDevice&) const = default;
};
struct PublishUpdateState {
  records::PublishedUpdateState state;
  bool operator==(const PublishUpdateState&) const = default;
};
} // namespace command

using ControlCommand =
    std::variant<command::SelectForRevision, command::CancelPending, command::DisconnectForRevision,
                 command::ForgetForRevision, command::DisconnectBluetooth, command::SelectBluetoothDevice,
                 command::RetryTransports, command::Rescan, command::RefreshDiscoveryForRevision,
                 command::RetryTransportsForRevision, command::ConfirmPairing, command::CancelPairing,
                 command::ConfirmPairingForAttempt, command::CancelPairingForAttempt, command::ForgetDevice,
                 command::PublishUpdateState>;

// The variant names, index for index with ControlCommand's alternatives.
inline constexpr std::array<std::string_view, 16> control_command_names{"SelectForRevision",
                                                                        "CancelPending",
                                                                        "DisconnectForRevision",
                                                                        "ForgetForRevision",
                                                                        "DisconnectBluetooth",
                                                                        "SelectBluetoothDevice",
                                                                        "RetryTransports",
                                                                        "Rescan",
                                                                        "RefreshDiscoveryForRevision",
                                                                        "RetryTransportsForRevision",
                                                                        "ConfirmPairing",
                                                                        "CancelPairing",
                                                                        "ConfirmPairingForAttempt",
                                                                        "CancelPairingForAttempt",
                                                                        "ForgetDevice",
                                                                        "PublishUpdateState"};

std::string_view control_command_name(const ControlCommand& command);

// Reads the command value of a control request: a bare name for a command without fields ("Rescan"), or an object
// whose single key is the name and whose value is `null` (no fields) or the fields as an object (unknown keys
// skipped) or as an array in field order. The caller checks what follows the command.
JsonRead<ControlCommand> read_control_command(JsonReader& reader);

// The form the settings window writes: the bare name, or {"Name":{fields in order}}; compact.
std::string serialize_control_command(const ControlCommand& command);

} // namespace tessaline::records
