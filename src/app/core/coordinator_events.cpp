#include "app/core/coordinator_state.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <spdlog/spdlog.h>

#include "app/core/cable_status.hpp"
#include "app/core/connection_status.hpp"
#include "app/core/paired_ipads.hpp"
#include "app/core/status_publishing.hpp"
#include "support/overloaded.hpp"
#include "transport/protocol/wifi_environment.hpp"

namespace tessaline::core {
namespace {

using Event = SessionEvent;
using Kind = records::ConnectionState::Kind;

// The states a link settles in once a session is over: no longer looking, looking again, or failed.
bool ends_a_session(Kind kind) {
  return kind == Kind::Disconnected || kind == Kind::Discovering || kind == Kind::Error;
}

// What each kind of link event means for the choice of the current link; where links differ, their rules row
// says which. No catch-all: a new event kind fails to compile here until it is given a meaning.
LinkEventKind link_event_kind(const Event& event, const link::LinkRules& rules) {
  return std::visit(Overloaded{
                        [&rules](const Event::State& state) {
                          if (state.state.kind == Kind::Connected)
                            return LinkEventKind::Connected;
                          return rules.settled_state_ends_session && ends_a_session(state.state.kind)
                                     ? LinkEventKind::SessionEnded
                                     : LinkEventKind::State;
                        },
                        [](const Event::PairingPrompt&) { return LinkEventKind::State; },
                        [](const Event::PairingConfirmed&) { return LinkEventKind::State; },
                        [&rules](const Event::PairingCancelled&) {
                          return rules.cancelled_pairing_ends_session ? LinkEventKind::SessionEnded
                                                                      : LinkEventKind::State;
                        },
                        [](const Event::PeerRevoked&) { return LinkEventKind::SessionEnded; },
                        [](const Event::DeviceAttached&) { return LinkEventKind::Attached; },
                        [](const Event::DeviceDetached&) { return LinkEventKind::Detached; },
                        [](const Event::LinkLost&) { return LinkEventKind::LinkLost; },
                        [](const Event::Input&) { return LinkEventKind::Data; },
                        [](const Event::DeviceInfo&) { return LinkEventKind::Data; },
                        [](const Event::Hello&) { return LinkEventKind::Data; },
                        [](const Event::Pong&) { return LinkEventKind::Data; },
                        [](const Event::DeviceList&) { return LinkEventKind::Devices; },
                        // Both change which iPads are paired, not the link or its input.
                        [](const Event::AuthenticatedPeer&) { return LinkEventKind::Devices; },
                        [](const Event::TrustRemoved&) { return LinkEventKind::Devices; },
                    },
                    event.variant);
}

bool is_wired(const records::DeviceEntry& device) { return device.wired; }

records::DeviceEntry nearby_row(const link::NearbyDevice& device) {
  records::DeviceEntry row;
  row.id = device.key;
  row.name = device.name;
  row.rssi = device.rssi;
  row.trusted = device.trusted;
  return row;
}

} // namespace

// Only the running session of a link is heard; the link choice then decides, as for every link, whether the event
// may change what the user sees or drive input. A session ended here (the user's disconnect, a replacement,
// discovery losing the iPad) is no longer heard, so its last Disconnected would never arrive: once the Wi-Fi
// manager's session is no longer the one that connected, the coordinator lets the Wi-Fi link go itself, after every
// handled source.
void Coordinator::handle_event(CoordinatorEvent event) {
  const Event& content = event.event;
  const auto& rules = link_rules_of(event.origin);
  // The link's own part of the status (the cable's) follows every event of the link, whichever link is current; a
  // sample leaves it as it is, so the record is not locked for one.
  if (rules.keeps_own_status && concerns_cable_status(content)) {
    if (auto record = records::lock_status(*inputs_.status))
      note_cable_event(**record, content);
  }
  const auto origin = event.origin;
  LinkEvent described{link_event_kind(content, rules), origin, event.session, {}};
  if (const auto* state = std::get_if<Event::State>(&content.variant); state && state->state.kind == Kind::Connected)
    described.device_name = state->state.text;
  const LinkFacts facts = link_facts();
  const bool running_session = from_running_session(described, facts);
  // The trust is gone whichever link is current: the paired list must not keep offering the iPad.
  if (running_session && std::holds_alternative<Event::PeerRevoked>(content.variant)) {
    spdlog::info("[{}] the iPad withdrew its trust in this PC", records::transport_log_area(origin));
    publish_known_devices();
  }
  // A session commits a new iPad's trust before the iPad's Hello, so by its Connected the paired list has it.
  if (running_session && described.kind == LinkEventKind::Connected)
    publish_known_devices();
  const auto step = choose_link(link_choice_, described, facts);
  const auto session = event.session;
  const auto ended = running_session && described.kind == LinkEventKind::SessionEnded;
  if (apply_link_step(step, described, event)) {
    const Event& handled = event.event;
    // The iPad a session proved itself as, kept for its Connected: the status then shows its paired id.
    if (const auto* peer = std::get_if<Event::AuthenticatedPeer>(&handled.variant))
      session_peer_ = SessionPeer{origin, described.session, peer->peer_id};
    // Its link's session is over (a drop, a failure, a new attempt): no connected iPad is left to forget.
    if (const auto* state = std::get_if<Event::State>(&handled.variant);
        state && rules.settled_state_ends_session && state->state.kind != Kind::Connected)
      show_wireless_device(*inputs_.status, std::nullopt);
    handle_link_content(handled, origin, described.kind);
  }
  // Whichever link is current, a session that has ended leaves nothing behind in its link: its iPad is then
  // connected again by the automatic rules once it asks for this PC.
  if (ended && session)
    session_over(origin, *session);
}

void Coordinator::session_over(records::TransportKind origin, std::uint64_t session) {
  switch (origin) {
  case records::TransportKind::Wifi:
    links_.wifi->session_ended(session);
    break;
  case records::TransportKind::Bluetooth: // its slot follows the worker itself
  case records::TransportKind::Usb:
    break;
  }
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

LinkFacts Coordinator::link_facts() {
  return LinkFacts{input_held(input_), links_.bluetooth ? std::optional(links_.bluetooth->generation) : std::nullopt,
                   links_.wifi ? links_.wifi->session_generation() : std::nullopt};
}

void Coordinator::end_current_connection() {
  start_pen_stream();
  release_held_input(true);
  reset_connection_status(*inputs_.status, records::ConnectionState::disconnected());
  apply_clutch_enabled();
  publish_known_devices();
}

asio::awaitable<void> Coordinator::end_cable_session() {
  co_await stop_usb();
  if (link_choice_.current == records::TransportKind::Usb)
    link_choice_.current.reset();
  link_choice_.device_names.erase(records::TransportKind::Usb);
  end_current_connection();
}

bool Coordinator::apply_link_step(const LinkStep& step, const LinkEvent& described, CoordinatorEvent& event) {
  if (step.ignore)
    return false;
  if (step.defer) {
    deferred_event_ = std::move(event);
    return false;
  }
  if (step.disconnected) {
    end_current_connection();
  } else if (step.release_input) {
    start_pen_stream();
    release_held_input(false);
  }
  if (step.now_connected) {
    wifi_link_session_ = described.origin == records::TransportKind::Wifi ? described.session : std::nullopt;
    // A pairing that got this far is over: its prompt comes down with the connection.
    const bool paired_here = pairing_prompt_from(*inputs_.status, described.origin);
    set_visible_transport_state(records::ConnectionState::connected(described.device_name), described.origin,
                                std::nullopt, *inputs_.status);
    if (paired_here)
      end_pairing_prompt(*inputs_.status);
    // The cable is no wireless link: a switch to it must not leave the last wireless iPad's id behind.
    auto wireless_id = wireless_device_of(described);
    const bool wireless = wireless_id.has_value();
    show_wireless_device(*inputs_.status, std::move(wireless_id));
    // The paired list names a peer by its own id (a Bluetooth-paired iPad by its Bluetooth endpoint): the shown id
    // takes that form, so forgetting the connected iPad forgets the row the user sees.
    if (wireless)
      publish_known_devices();
    if (step.notice)
      record_transport_notice(*inputs_.status, *step.notice, clock_);
    publish_active_area();
    apply_clutch_enabled();
    return false;
  }
  return step.handle;
}

std::optional<std::string> Coordinator::wireless_device_of(const LinkEvent& connected) {
  switch (connected.origin) {
  case records::TransportKind::Wifi:
    return links_.wifi ? links_.wifi->session_endpoint() : std::nullopt;
  case records::TransportKind::Bluetooth:
    if (session_peer_ && session_peer_->origin == connected.origin && session_peer_->session == connected.session)
      return protocol::wifi_endpoint(session_peer_->peer_id);
    return std::nullopt;
  case records::TransportKind::Usb:
    break;
  }
  return std::nullopt;
}

void Coordinator::handle_link_content(const SessionEvent& event, records::TransportKind origin, LinkEventKind kind) {
  const auto show_discovering_when_idle = [&] {
    if (!link_choice_.current)
      set_visible_transport_state(records::ConnectionState::discovering(), std::nullopt, std::nullopt, *inputs_.status);
  };
  std::visit(Overloaded{
                 [&](const Event::State& state) {
                   switch (state.state.kind) {
                   case Kind::Connected: // taken by the link choice
                     break;
                   case Kind::Error: {
                     // The error ends the attempt its link was pairing, so its prompt must not stay up.
                     const bool prompt_ends = pairing_prompt_from(*inputs_.status, origin);
                     // Another link's pairing keeps the status, so the user can still answer the prompt it shows
                     // (a radio that keeps failing to discover would otherwise take its transport away).
                     const bool other_pairing = !prompt_ends && pairing_prompt_shown(*inputs_.status);
                     // A link that shows its failures in a field of its own (the cable's usb_error, which the
                     // status line already adds) leaves the connection's error alone.
                     if (!link_rules_of(origin).keeps_own_status && !other_pairing)
                       set_visible_transport_state(state.state, std::nullopt, origin, *inputs_.status);
                     if (prompt_ends)
                       end_pairing_prompt(*inputs_.status);
                     break;
                   }
                   case Kind::Disconnected:
                   case Kind::Discovering:
                     show_discovering_when_idle();
                     break;
                   case Kind::AwaitingSelection:
                   case Kind::Handshaking:
                   case Kind::Pairing:
                     set_visible_transport_state(state.state, origin, std::nullopt, *inputs_.status);
                     break;
                   }
                 },
                 [&](const Event::PairingPrompt& prompt) {
                   show_pairing_prompt(*inputs_.status, prompt.device_name, prompt.code, prompt.attempt_id,
                                       pairing_expiry_unix_ms(clock_, prompt.window_seconds));
                 },
                 [&](const Event::PairingConfirmed& confirmed) {
                   mark_pairing_confirmed(*inputs_.status, confirmed.attempt_id);
                 },
                 [&](const Event::PairingCancelled&) {
                   end_pairing_prompt(*inputs_.status);
                   if (kind == LinkEventKind::SessionEnded)
                     show_discovering_when_idle();
                 },
                 [&](const Event::PeerRevoked&) { show_discovering_when_idle(); },
                 [&](const Event::DeviceAttached& attached) {
                   records::DeviceEntry entry;
                   // Listed under the same id as the status's cable, so the wired row stands in for it.
                   entry.id = cable_attachment(attached.attachment).entry_id;
                   entry.name = attached.attachment.name;
                   entry.trusted = attached.attachment.trusted.has_value();
                   entry.wired = true;
                   std::erase_if(known_devices_, is_wired);
                   known_devices_.push_back(std::move(entry));
                   publish_known_devices();
                 },
                 [&](const Event::LinkLost&) {
                   std::erase_if(known_devices_, is_wired);
                   publish_known_devices();
                 },
                 [&](const Event::DeviceDetached&) {
                   std::erase_if(known_devices_, is_wired);
                   publish_known_devices();
                 },
                 [&](const Event::DeviceList& list) { replace_nearby_devices(list); },
                 // A new pairing may have just been saved.
                 [&](const Event::AuthenticatedPeer&) { publish_known_devices(); },
                 [&](const Event::TrustRemoved& removed) {
                   spdlog::info("[trust] trust for {} was revoked", removed.name.value_or("an unnamed iPad"));
                   publish_known_devices();
                 },
                 [&](const Event::Input& input) { handle_pen(input.event, input.ends_batch); },
                 [&](const Event::DeviceInfo& device) {
                   if (auto status = records::lock_status(*inputs_.status))
                     (*status)->device_info = device.info;
                 },
                 [&](const Event::Hello& hello) { show_surface(hello.width, hello.height); },
                 [&](const Event::Pong& pong) {
                   if (std::isfinite(pong.round_trip_ms) && pong.round_trip_ms >= 0)
                     spdlog::debug("[{}] round trip {:.1f} ms", records::transport_log_area(origin),
                                   pong.round_trip_ms);
                 },
             },
             event.variant);
}

// The Bluetooth rows go before the cabled iPad's; the paired list is read again, as a device may have just been
// paired or forgotten.
void Coordinator::replace_nearby_devices(const SessionEvent::DeviceList& list) {
  std::vector<records::DeviceEntry> devices;
  devices.reserve(list.devices.size() + 1);
  for (const auto& device : list.devices)
    devices.push_back(nearby_row(device));
  std::copy_if(known_devices_.begin(), known_devices_.end(), std::back_inserter(devices), is_wired);
  known_devices_ = std::move(devices);
  publish_known_devices();
}

// The record's device list follows the cable too, so the tray and the settings window list the iPad on it as soon
// as it is attached, not only after the next Bluetooth scan. It is also how the paired list is reread from the trust
// store.
void Coordinator::publish_known_devices() {
  auto peers = trust_peer_directory(*links_.trust.store);
  if (auto published = publish_paired_ipads(*peers, links_.wifi.get(), known_devices_, *inputs_.status); !published)
    spdlog::warn("[trust] failed to refresh paired iPads: {}", published.error().message);
}

// Every Hello reports the surface, so it opens a new session of the pen stream.
void Coordinator::show_surface(std::uint16_t width, std::uint16_t height) {
  start_pen_stream();
  if (width > 0 && height > 0) {
    input_.surface = IpadSurface{static_cast<double>(width), static_cast<double>(height)};
    apply_surface(config::SurfaceSize{input_.surface.width, input_.surface.height});
  }
}

void Coordinator::start_pen_stream() { pen_filter_ = protocol::PenEventFilter{}; }

void Coordinator::handle_pen(const protocol::PenEvent& event, bool ends_batch) {
  if (protocol::is_finger_event(event)) {
    const auto cursor = injector_->read_cursor();
    FingerOptions options;
    options.tap_enabled = config_.finger_tap_enabled;
    options.tap_still_enabled = config_.finger_tap_enabled && injector::is_finger_tap(finger_event_for(input_, event))
                                    ? (services_.watch_config_file ? config::finger_tap_still_enabled(config_) : true)
                                    : config_.finger_tap_enabled;
    options.scroll_enabled = config_.finger_scroll_enabled;
    options.natural_scrolling = config_.finger_natural_scrolling;
    options.clutch_key_held = services_.clutch->is_held();
    options.pointer_speed = config_.finger_relative_pointer_speed;
    run(dispatch_finger(input_, event, mapping_.bounds, cursor, options));
    return;
  }
  // Published once per run: the lock is not taken again on every pen event.
  if (!pencil_input_published_) {
    if (auto record = records::lock_status(*inputs_.status)) {
      (*record)->pencil_input_received = true;
      pencil_input_published_ = true;
    }
  }
  // Fingers never pass the filter: they keep their own turn and cannot disturb the pen's hover-jump state.
  for (const auto& passed : filter_pen_event(pen_filter_, input_.orientation, event, ends_batch)) {
    auto gesture = resolve_pencil_gesture(mapping_.shortcuts, passed.event_type, *services_.foreground,
                                          *services_.gesture_matcher);
    // Only the relative pen moves from where the cursor is; the absolute pen's sample needs no cursor read.
    const auto cursor = input_.relative ? injector_->read_cursor() : std::nullopt;
    run(dispatch_pen(input_, mapping_.pen_settings, mapping_.mapping, passed, mapping_.bounds, cursor,
                     config_.pencil_relative_pointer_speed, gesture));
  }
}

// Everything the link held is let go: the pen's contact and the finger's touch; after the link itself went away,
// also a mouse button the injector still holds.
void Coordinator::release_held_input(bool with_mouse_button) {
  run(release_all_input(input_, mapping_.bounds));
  if (with_mouse_button)
    injector_->release_mouse_button();
}

void Coordinator::run(const injector::CommandList& commands) {
  if (injector_ && !commands.empty())
    injector_->execute_commands(commands);
}

} // namespace tessaline::core
