#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/crypto/random_source.hpp"
#include "transport/protocol/key_derivation.hpp"
#include "transport/protocol/trust_store.hpp"
#include "transport/protocol/wifi_environment.hpp"
#include "transport/usb/usb_transport_error.hpp"
#include "transport/usb/usb_trust_offer.hpp"

namespace tessaline::usb {

inline constexpr std::string_view invalid_usb_trust_exchange = "Invalid USB trust exchange";

// What a cabled iPad may be given for one Wi-Fi environment.
struct UsbTrustIdentity {
  std::shared_ptr<protocol::TrustStore> store;
  std::optional<protocol::PeerSigningKey> signing_public_key; // the receiver's, for this environment
  protocol::WifiEnvironment environment = protocol::WifiEnvironment::production;
};

struct UsbTrustPending {
  Offer offer; // with committed set: what the commit must repeat
  protocol::StoredPeer peer;
  std::optional<protocol::StoredPeer> previous; // the store's record at offer time
};

struct UsbTrustOutcome {
  protocol::WifiEnvironment environment = protocol::WifiEnvironment::production;
  protocol::PeerId peer_id{};
};

// Kept for a later revoke command of the same session.
struct UsbRevokeRecord {
  protocol::WifiEnvironment environment = protocol::WifiEnvironment::production;
  protocol::PeerId peer_id{};
  protocol::Tag token{};
};

// One per USB session, empty at its start.
struct UsbTrustState {
  std::optional<UsbTrustPending> pending;
  std::optional<UsbTrustOutcome> outcome;
  std::optional<UsbRevokeRecord> revoke;
};

// One trust frame's payload: the reply to send (an offer accepted), nothing (a commit stored, or no identity
// with a signing key for the environment), or the error. Only a successful commit writes to a store, and the
// reply's secret is always drawn fresh from `random`: a stored secret never leaves the receiver this way.
TransportResult<std::optional<std::vector<std::uint8_t>>>
handle_usb_trust_frame(UsbTrustState& state, std::span<const std::uint8_t> payload,
                       std::span<const UsbTrustIdentity> identities, std::string_view computer_name,
                       crypto::RandomSource& random);

} // namespace tessaline::usb
