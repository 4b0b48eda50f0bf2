#include "transport/usb/usb_session.hpp"

#include <algorithm>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "platform/computer_name.hpp"
#include "support/channels/notify.hpp"
#include "support/channels/queue.hpp"
#include "support/time_limit.hpp"
#include "support/timer.hpp"
#include "transport/link/hello_check.hpp"
#include "transport/link/pen_back_pressure.hpp"
#include "transport/link/pong_check.hpp"
#include "transport/protocol/active_area.hpp"
#include "transport/protocol/byte_order.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/model_table.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/ping_message.hpp"
#include "transport/usb/peertalk_frame.hpp"
#include "transport/usb/peertalk_reader.hpp"

namespace tessaline::usb {

namespace {

using protocol::ControlKind;
using transport::TransportEvent;
using ReadOutcome = UsbResult<std::optional<PeertalkFrame>>;
using Millis = std::chrono::milliseconds;

constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

std::unexpected<TransportError> other(std::string message) {
  return std::unexpected(TransportError::other(std::move(message)));
}
std::unexpected<TransportError> handshake(std::string message) {
  return std::unexpected(TransportError{TransportError::UsbHandshake{std::move(message)}});
}

asio::awaitable<TransportResult<void>> send_event(const UsbSessionContext& context, TransportEvent event) {
  co_return co_await transport::send_transport_event(context.sink, std::move(event));
}

asio::awaitable<TransportResult<void>> send_frame(asio::ip::tcp::socket& tunnel, const UsbSessionContext& context,
                                                  ControlKind kind, std::vector<std::uint8_t> payload) {
  auto sent = co_await send_peertalk_frame(tunnel, kind, payload, context.timings.send_limit, *context.clock);
  if (!sent)
    co_return std::unexpected(to_transport_error(sent.error()));
  co_return TransportResult<void>{};
}

std::uint64_t millis_since(const Clock& clock, std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<Millis>(clock.steady_now() - start).count();
  return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

struct Session {
  asio::ip::tcp::socket& tunnel;
  UsbSessionContext& context;
  std::string computer_name;
  transport::OverlaySession overlay;
  channels::WatchReceiver<std::optional<UsbCommand>> commands;
  std::chrono::steady_clock::time_point clock_start; // ping stamps and Pong ages count from here
  std::chrono::steady_clock::time_point deadline;    // the inbound progress limit
  std::optional<std::uint64_t> pending_ping;
  UsbTrustState trust;
  std::optional<protocol::DeviceInfo> device_info;
  std::string model_name;
  std::uint8_t route_mode = 0;
  std::optional<protocol::PeerId> peer_id;
  // Frames the reader handed to the main loop that it has not finished with yet.
  std::size_t frames_in_hand = 0;
  // Why the reader stopped, when it was a batch it handled itself that failed.
  std::optional<TransportResult<void>> reader_end;

  void move_deadline() { deadline = context.clock->steady_now() + context.timings.inbound_limit; }
};

asio::awaitable<TransportResult<protocol::HelloMessage>> open_session(asio::ip::tcp::socket& tunnel,
                                                                      const UsbSessionContext& context) {
  auto first = co_await with_time_limit(read_peertalk_frame(tunnel), context.timings.hello_limit, *context.clock);
  if (!first)
    co_return other("iPad didn't respond — try replugging the cable");
  if (!*first)
    co_return handshake("Bad handshake from iPad: " + first->error().display());
  if (!**first)
    co_return other("USB closed before Hello");
  const PeertalkFrame& frame = ***first;
  if (frame.kind() != ControlKind::Hello)
    co_return handshake("expected USB Hello, got " + std::string(protocol::control_kind_name(frame.kind())));
  auto hello = link::check_ipad_hello(link::cable_link, frame.payload);
  if (!hello) {
    switch (hello.error().reason) {
    case link::HelloRefusal::Reason::undecodable:
      co_return handshake("Bad handshake from iPad: " + hello.error().decode_error->message());
    case link::HelloRefusal::Reason::wrong_size:
    case link::HelloRefusal::Reason::not_an_ipad:
      co_return other("USB peer is not an iPad");
    case link::HelloRefusal::Reason::wrong_version:
      co_return std::unexpected(TransportError{TransportError::UsbVersion{
          fmt::format("Version mismatch (iPad USB v{}, Windows USB v{}) — update Tessaline on both devices",
                      hello.error().version, usb_protocol_version)}});
    }
  }
  // The answer is the iPad's own header written back.
  const auto answer = protocol::encode_hello(*hello);
  std::vector<std::uint8_t> answer_bytes(answer.begin(), answer.end());
  auto sent = co_await send_frame(tunnel, context, ControlKind::Hello, std::move(answer_bytes));
  if (!sent)
    co_return std::unexpected(sent.error());
  co_return *hello;
}

asio::awaitable<TransportResult<void>> handle_pong(Session& session, const PeertalkFrame& frame) {
  const std::uint64_t now = millis_since(*session.context.clock, session.clock_start);
  const auto round_trip = link::pong_round_trip(link::cable_link, frame.payload, session.pending_ping, now);
  if (!round_trip)
    co_return TransportResult<void>{};
  session.pending_ping.reset();
  session.move_deadline();
  TransportEvent latency{TransportEvent::Latency{*round_trip}};
  co_return co_await send_event(session.context, std::move(latency));
}

asio::awaitable<TransportResult<void>> handle_events(Session& session, const PeertalkFrame& frame) {
  const std::size_t size = frame.payload.size();
  if (size % protocol::pen_event_size != 0) {
    spdlog::warn("[usb] dropping event batch with invalid size {}", size);
    co_return TransportResult<void>{};
  }
  const std::span<const std::uint8_t> bytes(frame.payload);
  const auto record = [&](std::size_t offset) { return bytes.subspan(offset, protocol::pen_event_size); };
  // The last record that decodes ends the batch; it is found first, so no list of the batch is built.
  std::size_t last_valid = size;
  for (std::size_t offset = size; offset > 0; offset -= protocol::pen_event_size) {
    if (protocol::decode_pen_event(record(offset - protocol::pen_event_size))) {
      last_valid = offset - protocol::pen_event_size;
      break;
    }
  }
  for (std::size_t offset = 0; offset < size; offset += protocol::pen_event_size) {
    auto event = protocol::decode_pen_event(record(offset));
    if (!event) {
      spdlog::warn("[usb] dropping malformed event record: {}", event.error().message());
      continue;
    }
    // The cable's records wait for room: a slow coordinator slows the reading rather than losing strokes. There
    // is room nearly always, and then the record goes in without a wait to set up.
    const auto type = event->event_type;
    TransportEvent pen{TransportEvent::Pen{*event, offset == last_valid}};
    if (link::pen_offer(link::cable_link, type, session.context.sink->sender().try_send_keep(pen)) ==
        link::PenOffer::delivered)
      continue;
    // Waiting for room, or finding that the coordinator no longer reads.
    auto sent = co_await send_event(session.context, std::move(pen));
    if (!sent)
      co_return sent;
  }
  session.move_deadline();
  co_return TransportResult<void>{};
}

// Reads frames for the main loop. A batch of events is handled here at once while the main loop holds no frame
// of the reader's, so a sample goes from the socket to the event sink without a wake-up of the main loop; any
// other frame, and a batch behind one, goes through the main loop in order. Its last item is the end of the
// stream or the error; then it waits to be abandoned, so the main loop always gets to handle that item.
asio::awaitable<void> read_frames(Session& session, channels::Sender<ReadOutcome> frames) {
  PeertalkFrame frame; // its payload buffer serves every frame handled here
  PeertalkReader reader;
  for (;;) {
    auto read = co_await reader.read(session.tunnel, frame);
    if (read && *read && frame.kind() == ControlKind::Events && session.frames_in_hand == 0) {
      if (auto handled = co_await handle_events(session, frame); !handled) {
        session.reader_end = std::move(handled);
        break;
      }
      continue;
    }
    ReadOutcome outcome = !read   ? ReadOutcome(std::unexpect, std::move(read.error()))
                          : *read ? ReadOutcome(std::optional<PeertalkFrame>(std::move(frame)))
                                  : ReadOutcome(std::optional<PeertalkFrame>());
    const bool last = !outcome || !*outcome;
    ++session.frames_in_hand;
    if (!co_await frames.send(std::move(outcome)) || last)
      break;
  }
  // The main loop sees the channel close after any item still in it.
  { auto closing = std::move(frames); }
  Timer forever(co_await asio::this_coro::executor, *session.context.clock); // a new timer never fires
  co_await forever.async_wait(use_tuple);
}

asio::awaitable<TransportResult<void>> handle_device_info(Session& session, const PeertalkFrame& frame) {
  auto info = protocol::decode_device_info(frame.payload);
  if (!info) {
    spdlog::warn("[usb] dropping DeviceInfo: {}", info.error().message);
    co_return TransportResult<void>{};
  }
  session.device_info = *info;
  session.model_name = std::string(protocol::model_display_name(*info));
  save_usb_model(session.context.shared->routes(), session.route_mode, session.context.device.key, session.model_name,
                 session.peer_id);
  TransportEvent named{TransportEvent::Connected{session.model_name}};
  auto sent = co_await send_event(session.context, std::move(named));
  if (!sent)
    co_return sent;
  TransportEvent device{TransportEvent::Device{*info}};
  co_return co_await send_event(session.context, std::move(device));
}

asio::awaitable<TransportResult<void>> handle_trust(Session& session, const PeertalkFrame& frame) {
  const auto& routes = session.context.shared->routes();
  const auto identities = usb_trust_identities(routes);
  auto reply =
      handle_usb_trust_frame(session.trust, frame.payload, identities, session.computer_name, *session.context.random);
  if (!reply) {
    spdlog::warn("[usb] trust exchange rejected: {}", reply.error().message());
    co_return TransportResult<void>{};
  }
  if (session.trust.outcome && !*reply) {
    // The iPad is now a trusted peer of that route: record which peer this cabled device is, so the next
    // attachment finds it.
    const std::uint8_t mode = session.trust.outcome->environment == protocol::WifiEnvironment::lab ? 1 : 0;
    for (const auto& route : routes) {
      if ((route.route_mode & 1) == mode) {
        save_usb_model(routes, route.route_mode, session.context.device.key,
                       session.model_name.empty() ? std::string(protocol::model_display_name("")) : session.model_name,
                       session.trust.outcome->peer_id);
        break;
      }
    }
  }
  if (!*reply)
    co_return TransportResult<void>{};
  co_return co_await send_frame(session.tunnel, session.context, ControlKind::UsbTrust, std::move(**reply));
}

const UsbTrustRoute* route_with_mode(const std::vector<UsbTrustRoute>& routes, std::uint8_t mode) {
  for (const auto& route : routes) {
    if (route.route_mode == mode)
      return &route;
  }
  return nullptr;
}

asio::awaitable<TransportResult<void>> handle_revoke(Session& session, const UsbCommand& command) {
  if (!session.peer_id || (command.route_mode & 1) != (session.route_mode & 1) || command.peer_id != *session.peer_id)
    co_return TransportResult<void>{};
  if (const auto* route = route_with_mode(session.context.shared->routes(), command.route_mode)) {
    const protocol::UsbHold hold{session.context.device.device_id, session.context.device.key, session.peer_id};
    if (auto held = route->store->set_usb_hold(hold); !held)
      co_return std::unexpected(TransportError{TransportError::Trust{held.error().message}});
  }
  // The token was prepared by this session's trust exchange; without one the iPad still learns of the revoke.
  std::vector<std::uint8_t> token;
  if (session.trust.revoke && session.trust.revoke->peer_id == *session.peer_id)
    token.assign(session.trust.revoke->token.begin(), session.trust.revoke->token.end());
  co_return co_await send_frame(session.tunnel, session.context, ControlKind::Revoke, std::move(token));
}

asio::awaitable<TransportResult<void>> handle_disconnect(Session& session) {
  if (const auto* route = route_with_mode(session.context.shared->routes(), session.route_mode)) {
    const protocol::UsbHold hold{session.context.device.device_id, session.context.device.key, session.peer_id};
    if (auto held = route->store->set_usb_hold(hold); !held)
      spdlog::warn("[usb] failed to persist disconnect: {}", held.error().message);
  }
  std::vector<std::uint8_t> payload(1, usb_disconnect_payload);
  co_return co_await send_frame(session.tunnel, session.context, ControlKind::Disconnect, std::move(payload));
}

// A frame from the iPad: nullopt to go on, or how the session ends.
asio::awaitable<std::optional<TransportResult<void>>> handle_frame(Session& session, ReadOutcome outcome) {
  if (!outcome)
    co_return std::unexpected(to_transport_error(outcome.error()));
  if (!*outcome)
    co_return TransportResult<void>{}; // the iPad closed the stream
  const PeertalkFrame& frame = **outcome;
  TransportResult<void> handled;
  switch (frame.kind()) {
  case ControlKind::Pong:
    handled = co_await handle_pong(session, frame);
    break;
  case ControlKind::Events:
    handled = co_await handle_events(session, frame);
    break;
  case ControlKind::DeviceInfo:
    handled = co_await handle_device_info(session, frame);
    break;
  case ControlKind::UsbTrust:
    handled = co_await handle_trust(session, frame);
    break;
  case ControlKind::Hello:
    break;
  default:
    co_return other("unexpected iPad USB frame " + std::string(protocol::control_kind_name(frame.kind())));
  }
  if (!handled)
    co_return handled;
  co_return std::nullopt;
}

asio::awaitable<TransportResult<void>> send_ping(Session& session) {
  const std::uint64_t stamp = millis_since(*session.context.clock, session.clock_start);
  session.pending_ping = stamp;
  const auto body = protocol::encode_ping(stamp);
  std::vector<std::uint8_t> payload(body.begin(), body.end());
  co_return co_await send_frame(session.tunnel, session.context, ControlKind::Ping, std::move(payload));
}

asio::awaitable<TransportResult<void>> send_active_area(Session& session, const protocol::ActiveArea& area) {
  auto body = protocol::build_active_area_body(area, false, 0);
  if (!body)
    co_return std::unexpected(TransportError{TransportError::Json{body.error().message}});
  co_return co_await send_frame(session.tunnel, session.context, body->first, std::move(body->second));
}

// The disconnect signal wakes only current waiters, so one waiter stays parked on it for the whole session and
// turns each wake-up into a queued request that the main loop cannot miss.
asio::awaitable<void> forward_disconnects(channels::Notify signal, channels::Sender<bool> requests) {
  for (;;) {
    co_await signal.notified();
    (void)requests.try_send(true);
  }
}

// Each round waits until some source is ready, then serves every ready one in a fixed order (deadline, ping,
// commands, disconnect, active area, one frame). Values are only taken after the wait, so a source that was not
// the first to wake loses nothing, and a stream of frames cannot starve the pings.
asio::awaitable<TransportResult<void>> main_loop(Session& session, channels::Receiver<ReadOutcome>& frames,
                                                 channels::Receiver<bool>& disconnects) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  const Clock& clock = *session.context.clock;
  auto next_ping = clock.steady_now() + session.context.timings.ping_interval;
  // Progress moves the inbound limit with every batch; its timer is only moved when it wakes early, so a stream
  // of batches costs no timer work.
  Timer deadline(executor, clock);
  deadline.expires_at(session.deadline);
  Timer ping(executor, clock);
  ping.expires_at(next_ping);
  for (;;) {
    co_await (frames.async_wait_ready(use_tuple) || deadline.async_wait(use_tuple) || ping.async_wait(use_tuple) ||
              session.commands.async_wait_ready(use_tuple) || disconnects.async_wait_ready(use_tuple) ||
              session.overlay.receiver.async_wait_ready(use_tuple));

    const auto now = clock.steady_now();
    if (now >= session.deadline)
      co_return other("USB inbound progress timed out");
    if (now >= deadline.expiry())
      deadline.expires_at(session.deadline);
    if (now >= next_ping) {
      next_ping += session.context.timings.ping_interval;
      // Missed ticks are skipped rather than sent in a burst.
      if (next_ping <= now)
        next_ping = now + session.context.timings.ping_interval;
      ping.expires_at(next_ping);
      if (auto sent = co_await send_ping(session); !sent)
        co_return sent;
    }
    if (session.commands.poll() == std::optional<bool>(true)) {
      if (const auto command = session.commands.borrow_and_update()) {
        if (auto handled = co_await handle_revoke(session, *command); !handled)
          co_return handled;
      }
    }
    if (disconnects.try_recv()) {
      if (auto handled = co_await handle_disconnect(session); !handled)
        co_return handled;
    }
    if (auto area = session.overlay.receiver.poll(); area && *area) {
      if (auto sent = co_await send_active_area(session, **area); !sent)
        co_return sent;
    }
    if (auto item = frames.poll()) {
      if (!*item) // the reader is gone: a batch it handled failed, or the stream ended
        co_return session.reader_end.value_or(TransportResult<void>{});
      auto end = co_await handle_frame(session, std::move(**item));
      --session.frames_in_hand;
      if (end)
        co_return *end;
    }
  }
}

} // namespace

std::vector<UsbTrustIdentity> usb_trust_identities(const std::vector<UsbTrustRoute>& routes) {
  std::vector<UsbTrustIdentity> identities;
  for (const auto& route : routes) {
    const auto environment = route_environment(route);
    const bool seen = std::ranges::any_of(
        identities, [&](const UsbTrustIdentity& identity) { return identity.environment == environment; });
    if (!seen)
      identities.push_back(UsbTrustIdentity{route.store, route.route_key, environment});
  }
  return identities;
}

void save_usb_model(const std::vector<UsbTrustRoute>& routes, std::uint8_t route_mode, std::string_view device_key,
                    std::string_view display_name, const std::optional<protocol::PeerId>& peer_id) {
  const auto* route = route_with_mode(routes, route_mode);
  if (route == nullptr)
    return;
  std::optional<protocol::PeerId> peer = peer_id;
  if (!peer) {
    // Keep the peer an earlier record named; a failed lookup only means nothing is kept.
    if (auto known = route->store->usb_identity(device_key); known && *known)
      peer = (*known)->peer_id;
  }
  if (auto saved =
          route->store->remember_usb_identity(device_key, protocol::UsbIdentity{std::string(display_name), peer});
      !saved)
    spdlog::warn("[usb] could not save model: {}", saved.error().message);
}

std::string session_computer_name() {
  return platform::computer_name_variable().value_or(std::string(default_computer_name));
}

asio::awaitable<TransportResult<void>> run_usb_session(asio::ip::tcp::socket& tunnel, UsbSessionContext context) {
  using namespace asio::experimental::awaitable_operators;
  auto hello = co_await open_session(tunnel, context);
  if (!hello)
    co_return std::unexpected(hello.error());
  context.shared->clear_pending_restore();
  auto overlay_session_commands = context.shared->subscribe_commands();
  TransportEvent surface{TransportEvent::Surface{hello->width, hello->height}};
  if (auto sent = co_await send_event(context, std::move(surface)); !sent)
    co_return sent;
  auto overlay = transport::begin_overlay_session(*context.overlay);
  if (!overlay)
    co_return std::unexpected(overlay.error());
  TransportEvent connected{TransportEvent::Connected{std::string(usb_connected_name)}};
  if (auto sent = co_await send_event(context, std::move(connected)); !sent)
    co_return sent;

  Session session{tunnel,
                  context,
                  session_computer_name(),
                  std::move(*overlay),
                  std::move(overlay_session_commands),
                  context.clock->steady_now(),
                  {},
                  std::nullopt,
                  {},
                  std::nullopt,
                  {},
                  context.trusted ? context.trusted->route_mode : context.shared->routes().front().route_mode,
                  context.trusted ? std::optional<protocol::PeerId>(context.trusted->peer.peer_id) : std::nullopt,
                  0,
                  std::nullopt};
  session.move_deadline();
  auto [sender, receiver] = channels::bounded<ReadOutcome>(1);
  auto [disconnect_sender, disconnect_receiver] = channels::unbounded<bool>();
  auto ended = co_await (main_loop(session, receiver, disconnect_receiver) || read_frames(session, std::move(sender)) ||
                         forward_disconnects(context.shared->disconnect_signal(), std::move(disconnect_sender)));
  if (ended.index() == 0)
    co_return std::get<0>(std::move(ended));
  co_return TransportResult<void>{};
}

} // namespace tessaline::usb
