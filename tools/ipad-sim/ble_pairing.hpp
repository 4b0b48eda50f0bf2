#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transport/protocol/key_derivation.hpp"
#include "transport/protocol/pairing_message.hpp"
#include "transport/protocol/secure_frame.hpp"

namespace tessaline::ipad_sim {

// The iPad app's side of the Bluetooth pairing exchange (docs/protocol.md, "Handshake over Bluetooth LE") and of the
// sealed frames after it, on the protocol library's primitives. It keeps the trust of every receiver it paired with
// for as long as the process runs, so a receiver that connects again resumes.
class BlePairingPeer {
public:
  // What the peer sends: a notification on the control (true) or the event characteristic, and a line to report.
  struct Output {
    std::vector<std::pair<bool, std::vector<std::uint8_t>>> notifications;
    std::vector<std::string> reports;
  };

  BlePairingPeer(std::array<std::uint8_t, 16> peer_id, std::string name) : peer_id_(peer_id), name_(std::move(name)) {}
  ~BlePairingPeer();

  // One value the receiver wrote to the control characteristic.
  Output control_written(std::span<const std::uint8_t> value);
  // A command: "pairing refuse|identity HEX32|silent|normal|forget", "secure event|control KIND HEX".
  std::optional<std::string> command(const std::vector<std::string_view>& words, Output& output);
  // A new link: whatever the last one had established is gone.
  void link_reset();

private:
  enum class Behaviour { normal, refuse, silent };
  Output answer_request(std::span<const std::uint8_t> payload);
  Output answer_confirm(std::span<const std::uint8_t> payload);

  std::array<std::uint8_t, 16> peer_id_;
  std::string name_;
  Behaviour behaviour_ = Behaviour::normal;
  std::optional<std::array<std::uint8_t, 16>> claimed_id_;                       // answers as another identity
  std::map<std::array<std::uint8_t, 16>, std::array<std::uint8_t, 32>> trusted_; // by the receiver's local id
  // The exchange in progress.
  std::optional<protocol::PairingMessage> receiver_message_;
  std::optional<protocol::PairingKeys> keys_;
  bool resumed_ = false;
  // After the acknowledgement: the iPad's two directions.
  std::optional<protocol::SecureSession> sealed_;
};

} // namespace tessaline::ipad_sim
