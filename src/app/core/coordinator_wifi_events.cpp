#include "app/core/coordinator_state.hpp"

#include <cmath>

#include <spdlog/spdlog.h>

#include "app/core/connection_status.hpp"
#include "app/core/status_publishing.hpp"
#include "support/overloaded.hpp"

// What the coordinator does with each event of a Wi-Fi session. Only the running session is heard (its generation
// is the manager's current one); the link choice then decides, as for every link, whether the event may change
// what the user sees or drive input:
//   State Handshaking, Pairing   shown with Wi-Fi as the transport while no other link is current
//   State Connected              Wi-Fi becomes the current link (a switch lets go of the previous link's input);
//                                the paired list is read again, as the session has just committed the iPad's trust
//   State Disconnected, Error    the session is over: a current Wi-Fi link lets go of its input and the status
//                                starts again; an Error is shown with Wi-Fi as its transport
//   Input                        the same per-session path as every link: pen filter, mapping, injector
//   DeviceInfo                   the status record's device information
//   Hello                        the iPad's surface: a new pen stream and the mapping for that surface
//   Pong                         the round trip, logged at debug level
//   PairingPrompt                the status record's pairing fields (device, code, attempt id, expiry)
//   PairingConfirmed             the pairing shows as confirmed here, waiting for the iPad
//   PairingCancelled             the session is over: the pairing fields go with the rest of its status
//   PeerRevoked                  the session is over; the paired list is published again without the iPad
// A session ended here (the user's disconnect, a replacement, discovery losing the iPad) is no longer heard, so its
// last Disconnected would never arrive: once the manager's session is no longer the one that connected, the
// coordinator lets the Wi-Fi link go itself, after every handled source.
namespace tessaline::core {
namespace {

using Kind = records::ConnectionState::Kind;

LinkEventKind wifi_event_kind(const SessionEvent& event) {
  return std::visit(Overloaded{
                        [](const SessionEvent::State& state) {
                          switch (state.state.kind) {
                          case Kind::Connected:
                            return LinkEventKind::Connected;
                          case Kind::Disconnected:
                          case Kind::Error:
                            return LinkEventKind::SessionEnded;
                          default:
                            return LinkEventKind::State;
                          }
                        },
                        [](const SessionEvent::Input&) { return LinkEventKind::Data; },
                        [](const SessionEvent::DeviceInfo&) { return LinkEventKind::Data; },
                        [](const SessionEvent::Hello&) { return LinkEventKind::Data; },
                        [](const SessionEvent::Pong&) { return LinkEventKind::Data; },
                        [](const SessionEvent::PairingPrompt&) { return LinkEventKind::State; },
                        [](const SessionEvent::PairingConfirmed&) { return LinkEventKind::State; },
                        [](const SessionEvent::PairingCancelled&) { return LinkEventKind::SessionEnded; },
                        [](const SessionEvent::PeerRevoked&) { return LinkEventKind::SessionEnded; },
                    },
                    event.variant);
}

} // namespace

void Coordinator::handle_wifi_event(CoordinatorEvent event) {
  const SessionEvent& session_event = std::get<WifiEvent>(event.event).event;
  LinkEvent described{wifi_event_kind(session_event), records::TransportKind::Wifi, event.session, {}};
  if (const auto* state = std::get_if<SessionEvent::State>(&session_event.variant);
      state && state->state.kind == Kind::Connected)
    described.device_name = state->state.text;
  const LinkFacts facts = link_facts();
  const bool current_session = event.session && event.session == facts.wifi_session;
  // The trust is gone whichever link is current: the paired list must not keep offering the iPad.
  if (current_session && std::holds_alternative<SessionEvent::PeerRevoked>(session_event.variant)) {
    spdlog::info("[wifi] the iPad withdrew its trust in this PC");
    publish_known_devices();
  }
  // The session commits a new iPad's trust before the iPad's Hello, so by its Connected the paired list has it.
  if (current_session && described.kind == LinkEventKind::Connected)
    publish_known_devices();
  const auto step = choose_link(link_choice_, described, facts);
  if (apply_link_step(step, described, event))
    handle_wifi_content(std::get<WifiEvent>(event.event).event);
  // Whichever link is current, a session that has ended leaves nothing behind in the manager: its iPad is then
  // connected again by the automatic rules once it asks for this PC.
  if (current_session && described.kind == LinkEventKind::SessionEnded)
    links_.wifi->session_ended(*event.session);
}

void Coordinator::drop_ended_wifi_link() {
  if (link_choice_.current != records::TransportKind::Wifi)
    return;
  if (links_.wifi && links_.wifi->session_generation() == wifi_link_session_)
    return;
  // As when the session reports its own end: what it held is let go and the status starts again.
  link_choice_.current.reset();
  link_choice_.device_names.erase(records::TransportKind::Wifi);
  wifi_link_session_.reset();
  end_current_connection();
  set_visible_transport_state(records::ConnectionState::discovering(), std::nullopt, std::nullopt, *inputs_.status);
}

void Coordinator::handle_wifi_content(const SessionEvent& event) {
  constexpr auto wifi = records::TransportKind::Wifi;
  std::visit(Overloaded{
                 [&](const SessionEvent::State& state) {
                   switch (state.state.kind) {
                   case Kind::Error:
                     set_visible_transport_state(state.state, std::nullopt, wifi, *inputs_.status);
                     break;
                   case Kind::Disconnected:
                     if (!link_choice_.current)
                       set_visible_transport_state(records::ConnectionState::discovering(), std::nullopt, std::nullopt,
                                                   *inputs_.status);
                     break;
                   case Kind::Connected: // taken by the link choice
                     break;
                   default:
                     set_visible_transport_state(state.state, wifi, std::nullopt, *inputs_.status);
                     break;
                   }
                 },
                 [&](const SessionEvent::Input& input) { handle_pen(input.event, true); },
                 [&](const SessionEvent::DeviceInfo& info) {
                   if (auto status = records::lock_status(*inputs_.status))
                     (*status)->device_info = info.info;
                 },
                 [&](const SessionEvent::Hello& hello) { show_surface(hello.width, hello.height); },
                 [&](const SessionEvent::Pong& pong) {
                   if (std::isfinite(pong.round_trip_ms) && pong.round_trip_ms >= 0)
                     spdlog::debug("[{}] round trip {:.1f} ms", records::transport_log_area(wifi), pong.round_trip_ms);
                 },
                 [&](const SessionEvent::PairingPrompt& prompt) {
                   show_pairing_prompt(*inputs_.status, prompt.device_name, prompt.code, prompt.attempt_id,
                                       pairing_expiry_unix_ms(clock_, prompt.window_seconds));
                 },
                 [&](const SessionEvent::PairingConfirmed& confirmed) {
                   mark_pairing_confirmed(*inputs_.status, confirmed.attempt_id);
                 },
                 [&](const SessionEvent::PairingCancelled&) {
                   if (!link_choice_.current)
                     set_visible_transport_state(records::ConnectionState::discovering(), std::nullopt, std::nullopt,
                                                 *inputs_.status);
                 },
                 [&](const SessionEvent::PeerRevoked&) {
                   if (!link_choice_.current)
                     set_visible_transport_state(records::ConnectionState::discovering(), std::nullopt, std::nullopt,
                                                 *inputs_.status);
                 },
             },
             event.variant);
}

} // namespace tessaline::core
