#pragma once

#include <chrono>
#include <optional>

#include <asio/awaitable.hpp>

#include "support/crypto/random_source.hpp"
#include "transport/ble/session_authentication.hpp"

namespace tessaline::ble {

inline constexpr std::chrono::seconds pairing_response_timeout{10};
inline constexpr std::chrono::seconds saved_trust_ack_timeout{10};
inline constexpr std::string_view saved_trust_rejected_warning =
    "[bluetooth] iPad rejected saved trust; requesting code-confirmed pairing without deleting the existing record";

// One attempt of the pairing exchange on the control characteristic: with `saved_trust` both sides prove they hold
// its secret and nobody is asked; without it the user confirms the code of a new pairing and the iPad is stored.
// `manual` tells the iPad that a code-confirmed pairing may follow should it refuse the saved trust. Nothing reaches
// the trust store unless every check passed and the iPad's confirmation verified; a saved record is never deleted.
asio::awaitable<TransportResult<AuthenticatedSession>>
authenticate_bluetooth_session(const SessionAuthenticationInput& input,
                               const std::optional<protocol::StoredPeer>& saved_trust, bool manual,
                               crypto::RandomSource& random);

// Authenticates a session and, when the user asked for the connection and the iPad refused the saved trust, asks
// for a code-confirmed pairing once instead. The refused record stays; once the new pairing is stored, every other
// peer stored under this device's endpoint loses the endpoint, so the refused record cannot be chosen for it again.
class BluetoothSessionAuthenticator final : public SessionAuthenticator {
public:
  explicit BluetoothSessionAuthenticator(crypto::RandomSource& random = crypto::system_random()) : random_(&random) {}
  asio::awaitable<TransportResult<AuthenticatedSession>> authenticate(SessionAuthenticationInput input) override;

private:
  crypto::RandomSource* random_;
};

} // namespace tessaline::ble
