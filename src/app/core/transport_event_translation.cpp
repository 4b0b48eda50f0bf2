/*
 * Rewrites a transport's event as the session event the coordinator reads. Each alternative of the
 * event has its own lambda, and link states take a further step through a switch. Nothing is kept
 * between calls; the event comes in by value, so its strings and lists can be moved into the
 * result.
 */
#include "app/core/transport_event_translation.hpp"

#include <utility>

#include "support/overloaded.hpp"

namespace tessaline::core {
namespace {

using Event = transport::TransportEvent;
using link::ConnectionState;
using link::SessionEvent;

// Pairing, Connected and Problem carry their text on, while the other three drop it. The error
// kind is read for Problem alone.
ConnectionState connection_state_of(Event::State state) {
  switch (state.state) {
  case transport::LinkState::Idle:
    return ConnectionState::disconnected();
  case transport::LinkState::Ready:
    return ConnectionState::discovering();
  case transport::LinkState::Connecting:
    return ConnectionState::handshaking();
  case transport::LinkState::Pairing:
    return ConnectionState::pairing(std::move(state.text));
  case transport::LinkState::Connected:
    return ConnectionState::connected(std::move(state.text));
  // Leaves the switch for the error below, which also gives a value outside the enumerators a
  // result.
  case transport::LinkState::Problem:
    break;
  }
  return ConnectionState::error(std::move(state.text), state.error_kind);
}

} // namespace

SessionEvent session_event_of(Event event) {
  // There is no catch-all, so a new alternative in the variant needs a lambda here before this
  // compiles. The references are non-const because fields are moved out.
  return std::visit(
      Overloaded{
          [](Event::Connected& e) {
            // Gives the same result as a State event in Connected, with the name in place of the
            // text.
            return SessionEvent{SessionEvent::State{ConnectionState::connected(std::move(e.name))}};
          },
          [](Event::Pen& e) {
            return SessionEvent{SessionEvent::Input{e.event, e.ends_batch}};
          },
          [](Event::Device& e) { return SessionEvent{SessionEvent::DeviceInfo{std::move(e.info)}}; },
          [](Event::Surface& e) {
            return SessionEvent{SessionEvent::Hello{e.width, e.height}};
          },
          [](Event::Latency& e) { return SessionEvent{SessionEvent::Pong{e.round_trip_millis}}; },
          [](Event::State& e) { return SessionEvent{SessionEvent::State{connection_state_of(std::move(e))}}; },
          [](Event::PairingPrompt& e) {
            return SessionEvent{SessionEvent::PairingPrompt{std::move(e.name), std::move(e.code),
                                                            std::move(e.attempt_id), e.seconds_to_confirm}};
          },
          [](Event::PairingConfirmed& e) {
            // Prompt and confirmation both pass on an attempt id; an ended pairing becomes
            // PairingCancelled without one.
            return SessionEvent{SessionEvent::PairingConfirmed{std::move(e.attempt_id)}};
          },
          [](Event::PairingEnded&) { return SessionEvent{SessionEvent::PairingCancelled{}}; },
          [](Event::LinkLost&) { return SessionEvent{SessionEvent::LinkLost{}}; },
          [](Event::DeviceAttached& e) { return SessionEvent{SessionEvent::DeviceAttached{std::move(e.attachment)}}; },
          [](Event::DeviceDetached&) { return SessionEvent{SessionEvent::DeviceDetached{}}; },
          [](Event::DeviceList& e) { return SessionEvent{SessionEvent::DeviceList{std::move(e.devices)}}; },
          [](Event::AuthenticatedPeer& e) { return SessionEvent{SessionEvent::AuthenticatedPeer{e.peer_id}}; },
          [](Event::TrustRevoked& e) {
            return SessionEvent{SessionEvent::TrustRemoved{std::move(e.name), e.peer_id}};
          },
      },
      event.variant);
}

} // namespace tessaline::core
