#include "transport/link/pairing_confirmation.hpp"

#include <gtest/gtest.h>

namespace tessaline::link {
namespace {

using namespace std::chrono_literals;
using Instant = PairingConfirmation::Instant;

const Instant shown_at = Instant{} + 1000h;
const std::string attempt = std::string(64, 'a');
const std::string other_attempt = std::string(64, 'b');

TEST(PairingConfirmation, ThePromptNamesTheAttemptAndTheWindow) {
  const auto confirmation = PairingConfirmation::opened_at(attempt, shown_at);
  EXPECT_EQ(confirmation.prompt("Studio iPad", "123456"), (PairingPromptShown{"Studio iPad", "123456", attempt, 120}));
  EXPECT_EQ(confirmation.deadline(), shown_at + 120s);
}

TEST(PairingConfirmation, AnswersCountOnlyForTheirAttempt) {
  struct Step {
    std::string attempt_id;
    bool accept;
    Instant at;
    PairingDecision decision;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"confirm", {{attempt, true, shown_at, PairingDecision::confirmed}}},
      {"cancel", {{attempt, false, shown_at + 5s, PairingDecision::cancelled}}},
      {"another attempt's answers",
       {{other_attempt, true, shown_at, PairingDecision::stale},
        {other_attempt, false, shown_at, PairingDecision::stale},
        {attempt, true, shown_at + 1s, PairingDecision::confirmed}}},
      {"a second confirmation",
       {{attempt, true, shown_at, PairingDecision::confirmed},
        {attempt, true, shown_at + 1ms, PairingDecision::stale}}},
      {"a cancel after the confirmation still reaches the iPad",
       {{attempt, true, shown_at, PairingDecision::confirmed}, {attempt, false, shown_at, PairingDecision::cancelled}}},
      {"the last millisecond of the window", {{attempt, true, shown_at + 120s - 1ms, PairingDecision::confirmed}}},
      {"the window closed", {{attempt, true, shown_at + 120s, PairingDecision::stale}}},
      {"a cancel after the window", {{attempt, false, shown_at + 121s, PairingDecision::cancelled}}},
      {"an empty id", {{"", true, shown_at, PairingDecision::stale}}},
      {"an id that differs in case", {{std::string(64, 'A'), true, shown_at, PairingDecision::stale}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto confirmation = PairingConfirmation::opened_at(attempt, shown_at);
    bool confirmed = false;
    for (const auto& step : c.steps) {
      EXPECT_EQ(confirmation.answer(step.attempt_id, step.accept, step.at), step.decision);
      confirmed = confirmed || step.decision == PairingDecision::confirmed;
      EXPECT_EQ(confirmation.confirmed(), confirmed);
    }
  }
}

TEST(PairingConfirmation, AWindowGivenByTheHandshakeIsKept) {
  // The Wi-Fi handshake's own limit is where the user's window ends there.
  PairingConfirmation confirmation(attempt, shown_at + 90s);
  EXPECT_EQ(confirmation.answer(attempt, true, shown_at + 90s), PairingDecision::stale);
  EXPECT_EQ(confirmation.answer(attempt, true, shown_at + 90s - 1ms), PairingDecision::confirmed);
}

} // namespace
} // namespace tessaline::link
