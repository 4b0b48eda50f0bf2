#include "app/core/transport_event_translation.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessaline::core {
namespace {

using Event = transport::TransportEvent;
using link::ConnectionState;
using link::SessionEvent;
using transport::LinkState;

TEST(TransportEventTranslation, EachReportReadsAsTheSharedEvent) {
  protocol::PenEvent pen{};
  pen.event_type = protocol::EventType::TipDown;
  pen.x = 0.25F;
  const protocol::PeerId peer{7, 7, 7};
  const link::CableAttachment cable{std::string(64, 'a'), "usb:3", "iPad (USB-C)", std::nullopt, 1};
  const link::NearbyDevice nearby{"ble:0a0b0c0d0e0f", "Studio iPad", true, std::int16_t{-60}};
  struct Case {
    std::string what;
    Event from;
    SessionEvent to;
  };
  const std::vector<Case> cases = {
      {"a connection", Event{Event::Connected{"iPad (USB)"}},
       SessionEvent{SessionEvent::State{ConnectionState::connected("iPad (USB)")}}},
      {"an idle link", Event{Event::State{LinkState::Idle, ""}},
       SessionEvent{SessionEvent::State{ConnectionState::disconnected()}}},
      {"a link looking again", Event{Event::State{LinkState::Ready, ""}},
       SessionEvent{SessionEvent::State{ConnectionState::discovering()}}},
      {"a handshake", Event{Event::State{LinkState::Connecting, ""}},
       SessionEvent{SessionEvent::State{ConnectionState::handshaking()}}},
      {"a pairing keeps the iPad's name", Event{Event::State{LinkState::Pairing, "Ann's iPad"}},
       SessionEvent{SessionEvent::State{ConnectionState::pairing("Ann's iPad")}}},
      {"a failure keeps its text", Event{Event::State{LinkState::Problem, "link lost"}},
       SessionEvent{SessionEvent::State{ConnectionState::error("link lost")}}},
      {"a failure keeps its kind",
       Event{Event::State{LinkState::Problem, "Pair again.", link::ErrorKind::not_retryable}},
       SessionEvent{SessionEvent::State{ConnectionState::error("Pair again.", link::ErrorKind::not_retryable)}}},
      {"a record inside its message", Event{Event::Pen{pen, false}}, SessionEvent{SessionEvent::Input{pen, false}}},
      {"the last record of its message", Event{Event::Pen{pen, true}}, SessionEvent{SessionEvent::Input{pen, true}}},
      {"the surface", Event{Event::Surface{2732, 2048}}, SessionEvent{SessionEvent::Hello{2732, 2048}}},
      {"a round trip", Event{Event::Latency{12.5}}, SessionEvent{SessionEvent::Pong{12.5}}},
      {"a pairing prompt", Event{Event::PairingPrompt{"Studio iPad", "123456", std::string(64, 'c'), 120}},
       SessionEvent{SessionEvent::PairingPrompt{"Studio iPad", "123456", std::string(64, 'c'), 120}}},
      {"a confirmation", Event{Event::PairingConfirmed{"attempt"}},
       SessionEvent{SessionEvent::PairingConfirmed{"attempt"}}},
      {"a pairing that ended", Event{Event::PairingEnded{}}, SessionEvent{SessionEvent::PairingCancelled{}}},
      {"the link lost", Event{Event::LinkLost{}}, SessionEvent{SessionEvent::LinkLost{}}},
      {"an iPad attached", Event{Event::DeviceAttached{cable}}, SessionEvent{SessionEvent::DeviceAttached{cable}}},
      {"the iPad detached", Event{Event::DeviceDetached{}}, SessionEvent{SessionEvent::DeviceDetached{}}},
      {"the devices heard", Event{Event::DeviceList{{nearby}}}, SessionEvent{SessionEvent::DeviceList{{nearby}}}},
      {"a proven peer", Event{Event::AuthenticatedPeer{peer}}, SessionEvent{SessionEvent::AuthenticatedPeer{peer}}},
      {"a removed trust keeps its name", Event{Event::TrustRevoked{"Ann's iPad", peer}},
       SessionEvent{SessionEvent::TrustRemoved{"Ann's iPad", peer}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(session_event_of(c.from), c.to) << c.what;
}

} // namespace
} // namespace tessaline::core
