#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/link/pairing_window.hpp"

namespace tessaline::link {

// What the user is shown for a new pairing, on whichever link it runs: the iPad's name, the code both screens
// show, the attempt an answer must name, and the seconds the coordinator turns into the prompt's expiry.
struct PairingPromptShown {
  std::string name;
  std::string code;
  std::string attempt_id;
  std::uint32_t window_seconds = 0;
  bool operator==(const PairingPromptShown&) const = default;
};

// What becomes of one answer from the settings window.
enum class PairingDecision : std::uint8_t {
  confirmed, // this attempt is confirmed now; the handshake goes on to finish it
  cancelled, // this attempt is cancelled: the link tells the iPad
  stale,     // another attempt's answer, a confirmation once confirmed or too late: changes nothing
};

// One pairing attempt waiting for the user. Both links that pair keep one beneath their handshake; what they do
// with a decision (the handshake's finish or cancel messages, the events to the coordinator) is their own.
class PairingConfirmation {
public:
  using Instant = std::chrono::steady_clock::time_point;

  // An attempt whose window closes at `deadline`.
  PairingConfirmation(std::string attempt_id, Instant deadline);
  // An attempt whose window opens now.
  static PairingConfirmation opened_at(std::string attempt_id, Instant now) {
    return PairingConfirmation(std::move(attempt_id), now + pairing_window);
  }

  PairingPromptShown prompt(std::string name, std::string code) const;
  const std::string& attempt_id() const { return attempt_id_; }
  Instant deadline() const { return deadline_; }
  bool confirmed() const { return confirmed_; }

  // Answers name the attempt they are for; only this attempt's count. A confirmation counts once and only inside
  // the window; a cancel of this attempt always counts, so the iPad hears of it.
  PairingDecision answer(std::string_view attempt_id, bool accept, Instant now);

private:
  std::string attempt_id_;
  Instant deadline_;
  bool confirmed_ = false;
};

} // namespace tessaline::link
