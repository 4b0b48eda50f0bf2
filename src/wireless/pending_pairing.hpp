#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "transport/link/pairing_window.hpp"
#include "wireless/handshake_keys.hpp"
#include "wireless/udp_socket.hpp"

namespace tessaline::wireless {

inline constexpr std::chrono::milliseconds handshake_resend_interval{200};
inline constexpr std::chrono::seconds trusted_pairing_limit{3};
inline constexpr std::chrono::seconds new_pairing_limit = link::pairing_window;

using AttemptId = Key32;

// A handshake whose keys are derived, waiting for both ends to confirm. Dropping it closes its socket.
struct PendingPairing {
  UdpSocket socket;
  HandshakeKeys keys;
  Instant pairing_deadline;
  Instant next_resend;
  bool confirmed = false;
  bool finished = false;
  std::array<std::uint8_t, nonce_reveal_size> nonce_reveal{};
};

// What the user is shown while a new iPad waits for confirmation.
struct PairingPrompt {
  std::string pairing_code;
  Instant deadline;
  AttemptId attempt_id{};
};

// The prompt while unconfirmed; nothing once confirmed.
std::optional<PairingPrompt> pairing_prompt(const PendingPairing& pending);

// True only for this attempt's id, before the deadline and when not yet confirmed; the ClientFinish then leaves at
// the next turn of the finish wait.
bool confirm_pairing(PendingPairing& pending, const AttemptId& attempt_id, const Clock& clock = system_clock());

// Sends the Cancel once when `attempt_id` names this attempt (true); false for another attempt.
asio::awaitable<WirelessResult<bool>> cancel_pairing(PendingPairing& pending, const AttemptId& attempt_id,
                                                     const Clock& clock = system_clock());

// The NonceReveal, then the ClientFinish once confirmed; the next resend is 200 ms later.
asio::awaitable<WirelessResult<void>> send_handshake_messages(PendingPairing& pending,
                                                              const Clock& clock = system_clock());

// Resends every 200 ms until the iPad's ServerFinish (done), its Cancel (Cancelled) or the deadline (the Cancel is
// sent, then Timeout). Safe to drop at any await: the state stays in `pending`.
asio::awaitable<WirelessResult<void>> await_pairing_finish(PendingPairing& pending,
                                                           const Clock& clock = system_clock());

} // namespace tessaline::wireless
