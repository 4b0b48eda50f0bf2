/*
 * Holds one pairing attempt's id, deadline and confirmed flag, builds its prompt, and judges an
 * answer against all three.
 */
#include "transport/link/pairing_confirmation.hpp"

namespace tessaline::link {

PairingConfirmation::PairingConfirmation(std::string attempt_id, Instant deadline)
    : attempt_id_(std::move(attempt_id)), deadline_(deadline) {}

PairingPromptShown PairingConfirmation::prompt(std::string name, std::string code) const {
  return PairingPromptShown{std::move(name), std::move(code), attempt_id_,
                            static_cast<std::uint32_t>(pairing_window.count())};
}

PairingDecision PairingConfirmation::answer(std::string_view attempt_id, bool accept, Instant now) {
  if (attempt_id != attempt_id_)
    return PairingDecision::stale;
  // Tested before the deadline and the flag, so a cancel counts even after either.
  if (!accept)
    return PairingDecision::cancelled;
  // The deadline itself is too late: opened at 0 s, a confirmation at 120 s is stale.
  if (confirmed_ || now >= deadline_)
    return PairingDecision::stale;
  confirmed_ = true;
  return PairingDecision::confirmed;
}

} // namespace tessaline::link
