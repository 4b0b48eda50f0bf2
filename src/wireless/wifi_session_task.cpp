/*
 * Runs one Wi-Fi session with an iPad as a single coroutine that takes orders from the `commands`
 * channel and reports through `events`. `run_wifi_session` wraps `wifi_session_task`, which runs a
 * `SessionRun`: read the stored trust, connect, pair if a prompt is due, commit the trust, then
 * serve the link. The pairing and serving loops poll the orders first and then race the order
 * queue against the network, so one handler runs at a time and the members need no lock. The
 * handlers of orders and link messages return true to end the session in order, false to carry on,
 * and an error to end it as a failure.
 */
#include "wireless/wifi_session_task.hpp"

#include "support/coroutine_frames.hpp"

#include <optional>
#include <system_error>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "support/hex.hpp"
#include "support/timer.hpp"
#include "transport/link/hello_check.hpp"
#include "transport/link/pairing_confirmation.hpp"
#include "transport/link/pen_back_pressure.hpp"
#include "transport/link/revoke_rule.hpp"
#include "transport/protocol/active_area.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/trust_rules.hpp"
#include "wireless/forget_notice.hpp"
#include "wireless/link_connect.hpp"
#include "wireless/pending_pairing.hpp"
#include "wireless/session_event_rules.hpp"
#include "wireless/wifi_domain.hpp"

namespace tessaline::wifi {
namespace {

using namespace asio::experimental::awaitable_operators;
using link::SessionEvent;
using protocol::ControlKind;
using wireless::DatagramKind;
using wireless::SessionCommand;
using wireless::WifiStartMode;
using Outcome = std::expected<void, SessionFailure>;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// A failure raised by the session's own rules rather than by the network, so `access_denied` stays
// false and `reported_text` passes the text on as it is.
std::unexpected<SessionFailure> failed(std::string_view text, link::ErrorKind kind = link::ErrorKind::retryable) {
  return std::unexpected(SessionFailure{std::string(text), false, kind});
}
template <typename E> std::unexpected<SessionFailure> failed_with(const E& error) {
  return std::unexpected(SessionFailure::from(error));
}

bool is_state(const SessionEvent& event, link::ConnectionState::Kind kind) {
  const auto* state = std::get_if<SessionEvent::State>(&event.variant);
  return state != nullptr && state->state.kind == kind;
}

// Automatic starts must pass `automatic_start_wake` before any traffic; a ForEndpoint start skips
// it and is the only one that may pair a new iPad.
bool automatic(WifiStartMode mode) { return mode != WifiStartMode::ForEndpoint; }

// An order to the session, or nullopt once every sender is gone.
using Command = std::optional<SessionCommand>;

// A trusted peer's record as the handshake proves it.
wireless::TrustRecord trust_record_of(const protocol::StoredPeer& peer) {
  // The mode tells whether a signing key was stored. In the unpinned mode the key field is only a
  // filler, and `commit_changed_peer` copies a key back only from a pinned record.
  return wireless::TrustRecord(peer.signing_key ? wireless::trust_mode_pinned : wireless::trust_mode_unpinned,
                               peer.signing_key.value_or(wireless::Key32{}), peer.secret);
}

protocol::Wake advertised_wake(const discovery::DiscoveredService& service) {
  // An iPad without a presence counts as wake 0. The cleared flags mean that storing this wake
  // also lifts an earlier `disconnected` mark.
  return protocol::Wake{service.presence ? service.presence->wake : 0u, false, false};
}

// The state of one session, good for a single `run`. It only refers to the inputs, the clock and
// the random source, so all three must outlive the coroutine, and an UpdateService order changes
// the caller's `service` in place.
class SessionRun {
public:
  SessionRun(WifiSessionInputs& inputs, const Clock& clock, crypto::RandomSource& random)
      : in_(inputs), clock_(clock), random_(random) {}

  // Only an end without error gets a Disconnected event here; a failure is returned as it is, and
  // `run_wifi_session` reports it as an error state. If the event channel turns out to be closed,
  // the failed emit replaces the orderly outcome.
  asio::awaitable<Outcome> run() {
    auto outcome = co_await run_steps();
    // Whatever ended the session, nothing more leaves for the iPad once the task is done.
    link_.reset();
    // A connection that ends in order (the iPad closed it, or it was told to close) must not go on showing as
    // connected: nothing else would tell the coordinator that it is gone.
    if (outcome && hello_received_ && !disconnect_reported_) {
      SessionEvent gone = state(link::ConnectionState::disconnected());
      outcome = co_await emit(std::move(gone));
    }
    co_return outcome;
  }

private:
  asio::awaitable<Outcome> run_steps() {
    SessionEvent sent_event = state(link::ConnectionState::handshaking());
    auto sent = co_await emit(std::move(sent_event));
    if (!sent)
      co_return sent;
    // The result has two layers: an error means the store could not be read, an empty value means
    // this iPad is not trusted yet.
    auto stored = in_.trust->peer(in_.service.id);
    if (!stored)
      co_return failed_with(stored.error());
    stored_ = std::move(*stored);
    // Kept apart from `stored_`, which `commit_trust` also fills for an iPad paired in this
    // session; `tablet_hello` has to tell the two cases apart.
    stored_at_start_ = stored_.has_value();
    if (automatic(in_.start_mode)) {
      if (auto allowed = automatic_start_wake(); !allowed)
        co_return std::unexpected(allowed.error());
    }

    std::optional<wireless::PendingPairing> pending;
    auto connected = co_await connect(pending);
    // An orderly end during the connect comes back as success with `pending` still empty, so both
    // have to be checked.
    if (!connected || !pending)
      co_return connected;
    // Taken only now, because an UpdateService order during the connect may have replaced the
    // service and its model.
    device_name_ = service_display_name(in_.service);

    bool go_on = true;
    // No prompt means the handshake is already confirmed, and the session goes straight on to the
    // link.
    if (auto prompt = wireless::pairing_prompt(*pending)) {
      auto paired = co_await pair(*pending, *prompt);
      if (!paired)
        co_return std::unexpected(paired.error());
      go_on = *paired;
    }
    if (!go_on)
      co_return Outcome{};

    auto link = wireless::into_link(std::move(*pending), clock_);
    pending.reset();
    if (!link)
      co_return failed_with(link.error());
    link_.emplace(std::move(*link));

    // The link comes first because `commit_trust` reads the proved record from `link_`, and
    // because a removal found here is announced to the iPad over that link. The application Hello
    // waits until the trust is settled.
    auto removed = commit_trust();
    if (!removed)
      co_return std::unexpected(removed.error());
    if (*removed) {
      auto notified = co_await notify_forgotten_ipad(*link_, in_.events);
      disconnect_reported_ = true;
      if (!notified)
        co_return failed_with(notified.error());
      co_return Outcome{};
    }
    co_return co_await serve_link();
  }

  // The wake an automatic start may use, decided from the advertisement before any traffic. It is stored only
  // once the handshake has proved the iPad, because the advertisement itself is not authenticated.
  Outcome automatic_start_wake() {
    // An automatic start cannot pair: without a stored record it fails, and as not retryable.
    if (!stored_)
      return failed(wireless_trust_removed, link::ErrorKind::not_retryable);
    const protocol::Wake& wake = stored_->wake;
    const auto& presence = in_.service.presence;
    if (!presence) {
      // Without a presence there is no advertised wake to compare, so the `disconnected` mark
      // alone decides.
      if (wake.disconnected)
        return failed(wireless_reconnect_cancelled, link::ErrorKind::not_retryable);
      pending_wake_ = protocol::Wake{wake.value, wake.compact, false};
      return {};
    }
    // The mark gives way only to an iPad that is not busy and advertises a wake newer than the
    // stored one. A busy iPad is turned away even when its wake is newer, and an idle one with an
    // unchanged wake as well.
    if (wake.disconnected && (presence->busy || !protocol::wake_newer(wake, presence->wake, false)))
      return failed(wireless_reconnect_cancelled, link::ErrorKind::not_retryable);
    pending_wake_ = advertised_wake(in_.service);
    return {};
  }

  // Connect, raced against the orders: a new copy of the service starts it anew, an end order ends the session,
  // and for an iPad also seen over Bluetooth a connect slower than 300 ms leaves it to Bluetooth.
  asio::awaitable<Outcome> connect(std::optional<wireless::PendingPairing>& pending) {
    // Each turn builds the request again, since an UpdateService order may have changed the
    // endpoints, the service type or the presence.
    for (;;) {
      std::optional<wireless::TrustRecord> trust;
      if (stored_)
        trust = trust_record_of(*stored_);
      const bool hello_flag = in_.start_mode == WifiStartMode::ForEndpoint && in_.service.presence.has_value();
      const wireless::ConnectRequest request{
          in_.identity, in_.service.endpoints, crypto::as_bytes(in_.service.service_type), in_.service.id, trust,
          hello_flag};
      // Made anew on each turn, so a new copy of the service also gets the full time against
      // Bluetooth.
      Timer twin_race(co_await asio::this_coro::executor, clock_);
      if (in_.start_mode == WifiStartMode::AutomaticWithBluetoothTwin)
        twin_race.expires_after(bluetooth_twin_race);
      Command command;
      bool command_won = false;
      // Orders already queued are looked at before any traffic: a CloseSession waiting here ends
      // the session without a handshake being started.
      if (auto ready = take_connect_command()) {
        command = std::move(*ready);
        command_won = true;
      } else {
        // The index follows the order of the operands: 0 is an order, 1 the connect's result, 2
        // the timer. The operator cancels the losers and waits for them to end before it returns,
        // so no connect is still running when the code below acts.
        auto raced = co_await (next_connect_command() || wireless::connect_link(request, clock_, random_) ||
                               twin_race.async_wait(use_tuple));
        if (raced.index() == 2)
          co_return Outcome{}; // the Bluetooth transport takes this iPad
        if (raced.index() == 1) {
          auto& connected = std::get<1>(raced);
          if (!connected)
            co_return failed_with(connected.error());
          pending.emplace(std::move(*connected));
          co_return Outcome{};
        }
        command = std::move(std::get<0>(raced));
        command_won = true;
      }
      if (command_won) {
        auto* update = command ? std::get_if<SessionCommand::UpdateService>(&command->variant) : nullptr;
        if (update == nullptr)
          co_return Outcome{}; // closed, trust removed or the channel gone
        // The service is replaced only once the race is over, when no connect works with the
        // request built from the old one.
        in_.service = std::move(update->service);
      }
    }
  }

  // A closed channel is not ignored: nullopt gives false here, so it reaches `connect` and ends
  // the session there.
  static bool ignored_while_connecting(const Command& command) {
    return command && (std::holds_alternative<SessionCommand::PairingAnswer>(command->variant) ||
                       std::holds_alternative<SessionCommand::PublishActiveArea>(command->variant));
  }

  // A queued order that matters to the connect; orders it ignores are taken and dropped.
  std::optional<Command> take_connect_command() {
    // The result nests two optionals: the outer one is empty when nothing is queued, while an
    // inner nullopt says that the senders are gone.
    while (auto ready = in_.commands.poll()) {
      if (!ignored_while_connecting(*ready))
        return std::move(*ready);
    }
    return std::nullopt;
  }

  // Waiting for readiness takes nothing from the queue. A wake-up that brings only ignored orders
  // finds none to return and waits again.
  asio::awaitable<Command> next_connect_command() {
    for (;;) {
      if (auto ready = take_connect_command())
        co_return std::move(*ready);
      co_await in_.commands.async_wait_ready(use_tuple);
    }
  }

  // The new iPad's code, shown until the user answers, either side cancels or the window closes. True when the
  // pairing finished, false when it ended without error.
  asio::awaitable<std::expected<bool, SessionFailure>> pair(wireless::PendingPairing& pending,
                                                            const wireless::PairingPrompt& prompt) {
    SessionEvent sent_event = state(link::ConnectionState::pairing(device_name_));
    auto sent = co_await emit(std::move(sent_event));
    if (!sent)
      co_return std::unexpected(sent.error());
    // The confirmation compares attempt ids as hex text, so `pairing_command` puts an answer's id
    // through the same `hex_encode`.
    link::PairingConfirmation confirmation(hex_encode(prompt.attempt_id), prompt.deadline);
    auto asked = confirmation.prompt(device_name_, prompt.pairing_code);
    SessionEvent prompted_event{SessionEvent::PairingPrompt{std::move(asked.name), std::move(asked.code),
                                                            std::move(asked.attempt_id), asked.window_seconds}};
    auto prompted = co_await emit(std::move(prompted_event));
    if (!prompted)
      co_return std::unexpected(prompted.error());
    for (;;) {
      // Orders are taken only here. The race below merely waits for one to be ready, so an order
      // that arrives just as the pairing finishes stays queued for `serve_link`.
      if (auto ready = in_.commands.poll()) {
        auto answer = co_await pairing_command(pending, prompt, confirmation, *ready);
        // The meaning flips here: `pairing_command` says true when the session ends, while `pair`
        // says false for the same thing.
        if (!answer || *answer)
          co_return answer.has_value() ? std::expected<bool, SessionFailure>(false) : std::unexpected(answer.error());
        continue;
      }
      auto raced =
          co_await (in_.commands.async_wait_ready(use_tuple) || wireless::await_pairing_finish(pending, clock_));
      // The finish wait was cancelled by the order. The next turn handles that order and then
      // starts the wait again from the state in `pending`, which is also how a confirmation gets
      // its ClientFinish sent.
      if (raced.index() == 0)
        continue;
      auto& finished = std::get<1>(raced);
      if (finished)
        co_return true;
      // The iPad's own Cancel is an orderly end with its own event. A passed deadline arrives as
      // Timeout and leaves below as a failure.
      if (finished.error().kind == wireless::WirelessErrorKind::Cancelled) {
        SessionEvent sent_event = SessionEvent{SessionEvent::PairingCancelled{}};
        auto sent = co_await emit(std::move(sent_event));
        if (!sent)
          co_return std::unexpected(sent.error());
        co_return false;
      }
      co_return std::unexpected(SessionFailure::from(finished.error()));
    }
  }

  // One order during the pairing wait: true when the session ends here without error.
  asio::awaitable<std::expected<bool, SessionFailure>> pairing_command(wireless::PendingPairing& pending,
                                                                       const wireless::PairingPrompt& prompt,
                                                                       link::PairingConfirmation& confirmation,
                                                                       const Command& command) {
    // With every sender gone nobody can answer the prompt any more, so the attempt is cancelled
    // just as for a CloseSession.
    if (!command)
      co_return co_await cancel_own_pairing(pending, prompt);
    if (const auto* answer = std::get_if<SessionCommand::PairingAnswer>(&command->variant)) {
      const auto decision = confirmation.answer(hex_encode(answer->attempt_id), answer->accept, clock_.steady_now());
      if (decision == link::PairingDecision::stale)
        co_return false; // an answer to another attempt, or one that changes nothing now
      if (decision == link::PairingDecision::confirmed) {
        // This can still be false, when the deadline has passed or the attempt was confirmed
        // before. Then no event is sent and the finish wait decides how the pairing ends.
        if (wireless::confirm_pairing(pending, answer->attempt_id, clock_)) {
          SessionEvent sent_event = SessionEvent{SessionEvent::PairingConfirmed{confirmation.attempt_id()}};
          auto sent = co_await emit(std::move(sent_event));
          if (!sent)
            co_return std::unexpected(sent.error());
        }
        co_return false;
      }
      // The user refused. The Cancel goes to the iPad before the event goes to the coordinator, so
      // PairingCancelled is not reported when sending the Cancel failed.
      auto cancelled = co_await wireless::cancel_pairing(pending, answer->attempt_id, clock_);
      if (!cancelled)
        co_return std::unexpected(SessionFailure::from(cancelled.error()));
      if (!*cancelled)
        co_return false; // an answer to another attempt
      SessionEvent sent_event = SessionEvent{SessionEvent::PairingCancelled{}};
      auto sent = co_await emit(std::move(sent_event));
      if (!sent)
        co_return std::unexpected(sent.error());
      co_return true;
    }
    if (std::holds_alternative<SessionCommand::CloseSession>(command->variant) ||
        std::holds_alternative<SessionCommand::TrustRemoved>(command->variant))
      co_return co_await cancel_own_pairing(pending, prompt);
    // What is left, an UpdateService or a PublishActiveArea, is dropped: the handshake already has
    // its socket, and there is no link yet to draw an area over.
    co_return false;
  }

  // Unlike a refusal by the user, this sends no PairingCancelled event. The bool from
  // `cancel_pairing` is not looked at, because the id comes from this attempt's own prompt.
  asio::awaitable<std::expected<bool, SessionFailure>> cancel_own_pairing(wireless::PendingPairing& pending,
                                                                          const wireless::PairingPrompt& prompt) {
    auto cancelled = co_await wireless::cancel_pairing(pending, prompt.attempt_id, clock_);
    if (!cancelled)
      co_return std::unexpected(SessionFailure::from(cancelled.error()));
    co_return true;
  }

  // Stores what the handshake proved, under the session's trust-commit lock so that a forget on the PC either
  // comes first (and is answered with the forget notice) or removes what was committed. True when the trust was
  // removed meanwhile.
  std::expected<bool, SessionFailure> commit_trust() {
    // The step runs with a mutex held and must not await: a suspended coroutine would keep the
    // manager's removal waiting and might resume on another thread.
    return in_.trust_commit->with_lock([&](bool removed) -> std::expected<bool, SessionFailure> {
      if (removed)
        return true;
      const wireless::TrustRecord& proved = link_->trust_record;
      // A new iPad counts as changed. So does a known one whose proof differs from its record, for
      // example a peer stored without a signing key that has now proved a pinned one.
      const bool changed = !stored_ || trust_record_of(*stored_) != proved;
      if (changed) {
        if (auto committed = commit_changed_peer(proved); !committed)
          return std::unexpected(committed.error());
        return false;
      }
      // The handshake worked with the copy read at the start of the session. The store is read
      // again so that a record removed or altered since then ends the session instead of receiving
      // a wake.
      auto now = in_.trust->peer(in_.service.id);
      if (!now)
        return failed_with(now.error());
      if (!*now || **now != *stored_)
        return failed(protocol::peer_removed_during_authentication, link::ErrorKind::not_retryable);
      // Only automatic starts have a pending wake; for a ForEndpoint start `tablet_hello` brings
      // the wake up to date.
      if (pending_wake_) {
        if (auto stored = in_.trust->set_peer_wake(*stored_, *pending_wake_); !stored)
          return failed_with(stored.error());
        stored_->wake = *pending_wake_;
      }
      return false;
    });
  }

  Outcome commit_changed_peer(const wireless::TrustRecord& proved) {
    protocol::StoredPeer peer;
    peer.peer_id = in_.service.id;
    // A known iPad keeps its stored name, and further down its endpoint; a new one is named after
    // its model and has no endpoint.
    peer.name = stored_ ? stored_->name : device_name_;
    peer.secret = proved.secret;
    if (proved.mode == wireless::trust_mode_pinned)
      peer.signing_key = proved.signing_key;
    peer.endpoint = stored_ ? stored_->endpoint : std::nullopt;
    // The wake has three sources: the advertisement for a new iPad, the value chosen by
    // `automatic_start_wake` for a known one started automatically, and the stored wake for a
    // known one under ForEndpoint.
    peer.wake = stored_ ? pending_wake_.value_or(stored_->wake) : advertised_wake(in_.service);
    if (!stored_) {
      // Nothing was stored when the session started: a peer stored since then is not overwritten.
      auto now = in_.trust->peer(in_.service.id);
      if (!now)
        return failed_with(now.error());
      // This failure keeps the retryable default, in contrast to a record that vanished during
      // authentication.
      if (*now)
        return failed(protocol::peer_trust_changed);
    }
    if (auto committed = in_.trust->replace_peer(peer, stored_); !committed)
      return failed_with(committed.error());
    // Updated only after the store has accepted the record, so that a failed commit leaves
    // `stored_` as it was.
    stored_ = std::move(peer);
    return {};
  }

  // The application Hello, then the link's messages until the link or the session ends.
  asio::awaitable<Outcome> serve_link() {
    const auto hello = protocol::encode_hello(protocol::receiver_hello(protocol::HelloLink::Wifi));
    auto sent = co_await send_control(*link_, ControlKind::Hello, hello);
    if (!sent)
      co_return failed_with(sent.error());
    // The time runs from the moment our own Hello has left, so a slow handshake or a long pairing
    // does not use it up. The casts give both limits one type for the conditional.
    hello_deadline_ = clock_.steady_now() + (in_.start_mode == WifiStartMode::AutomaticForRequestedPeer
                                                 ? std::chrono::steady_clock::duration(requested_peer_hello_limit)
                                                 : std::chrono::steady_clock::duration(application_hello_limit));
    Timer hello_timer(co_await asio::this_coro::executor, clock_);
    for (;;) {
      // Orders go before received messages, and each handled item starts a new turn, so a
      // CloseSession does not have to wait behind a backlog from the link.
      if (auto ready = in_.commands.poll()) {
        auto handled = co_await link_command(*ready);
        if (!handled || *handled)
          co_return handled ? Outcome{} : std::unexpected(handled.error());
        continue;
      }
      // The clock decides here and the timer below only wakes the loop. As the check comes before
      // each received message is taken, an iPad that keeps sending without a Hello still runs into
      // the limit.
      if (!hello_received_ && clock_.steady_now() >= hello_deadline_)
        co_return failed(hello_timed_out);
      // What the link has received is taken outside the race, which waits for the link without taking anything:
      // a command arriving in the same instant (the coordinator's first active area, just after the Hello) must not
      // cost the message that came with it (a DeviceInfo).
      if (auto ready = wireless::take_received_event(*link_)) {
        auto handled = co_await link_event(*ready);
        if (!handled || *handled)
          co_return handled ? Outcome{} : std::unexpected(handled.error());
        continue;
      }
      // After the iPad's Hello the timer is set to the farthest time point, leaving an order or
      // the link to end the wait.
      hello_timer.expires_at(hello_received_ ? Timer::TimePoint::max() : hello_deadline_);
      auto raced = co_await (in_.commands.async_wait_ready(use_tuple) || hello_timer.async_wait(use_tuple) ||
                             wireless::wait_for_event(*link_));
      // An order or the timer needs no handling here: the next turn polls the order or finds the
      // deadline passed.
      if (raced.index() != 2)
        continue;
      auto& event = std::get<2>(raced);
      if (!event)
        co_return failed_with(event.error());
      if (!*event)
        continue; // a received message, taken above
      auto handled = co_await link_event(**event);
      if (!handled || *handled)
        co_return handled ? Outcome{} : std::unexpected(handled.error());
    }
  }

  // One order while the link is up: true when the session ends here without error.
  asio::awaitable<std::expected<bool, SessionFailure>> link_command(const Command& command) {
    // Without senders no later order could end the link, so a closed channel is treated as a
    // CloseSession.
    if (!command)
      co_return co_await close_and_linger();
    if (const auto* publish = std::get_if<SessionCommand::PublishActiveArea>(&command->variant))
      co_return co_await publish_active_area(publish->area);
    if (std::holds_alternative<SessionCommand::CloseSession>(command->variant))
      co_return co_await close_and_linger();
    if (std::holds_alternative<SessionCommand::TrustRemoved>(command->variant)) {
      auto notified = co_await notify_forgotten_ipad(*link_, in_.events);
      // The notice is handed the event channel itself. With this flag set, `run` adds no
      // Disconnected event of its own, although the iPad may have been connected.
      disconnect_reported_ = true;
      if (!notified)
        co_return std::unexpected(SessionFailure::from(notified.error()));
      co_return true;
    }
    co_return false; // a new copy of the service or a pairing answer means nothing to a running link
  }

  asio::awaitable<std::expected<bool, SessionFailure>> publish_active_area(const protocol::ActiveArea& area) {
    // The area is not kept for later: one that comes before the Hello has no effect, and the
    // coordinator has to publish it again after that.
    if (!hello_received_)
      co_return false; // the iPad has not said yet that it is ready to draw one
    auto body = protocol::build_active_area_body(area, false, 0);
    if (!body)
      co_return std::unexpected(SessionFailure::from(body.error()));
    // The builder chooses the control kind together with the body, so both are taken from its
    // result.
    auto sent = co_await send_control(*link_, body->first, body->second);
    if (!sent)
      co_return std::unexpected(SessionFailure::from(sent.error()));
    co_return false;
  }

  asio::awaitable<std::expected<bool, SessionFailure>> close_and_linger() {
    // The close has to leave before the wait, which then reads a single event. Its result is
    // dropped because the session ends in order either way.
    auto closed = co_await wireless::close_link(*link_);
    if (!closed)
      co_return std::unexpected(SessionFailure::from(closed.error()));
    (void)co_await wireless::recv_event(*link_); // the iPad's acknowledgement, or the end of the linger
    co_return true;
  }

  // One event of the link: true when the session ends here without error.
  asio::awaitable<std::expected<bool, SessionFailure>> link_event(const wireless::LinkEvent& event) {
    if (std::holds_alternative<wireless::LinkClosed>(event))
      co_return true;
    if (const auto* pong = std::get_if<wireless::LinkPong>(&event)) {
      // A round trip of 3500 microseconds is reported as 3.5. The event is only offered with
      // `try_send`, so a full queue costs this sample instead of holding up the loop.
      const double millis = std::chrono::duration<double, std::milli>(pong->round_trip).count();
      (void)in_.events.try_send(SessionEvent{SessionEvent::Pong{millis}});
      co_return false;
    }
    // LinkMessage is the one alternative expected here. A new kind of link event needs a branch
    // above, because `std::get` throws on any other.
    co_return co_await link_message(std::get<wireless::LinkMessage>(event));
  }

  asio::awaitable<std::expected<bool, SessionFailure>> link_message(const wireless::LinkMessage& message) {
    // An empty payload has no kind byte to read. Like unknown kinds and messages on the wrong
    // channel, it is ignored and the session goes on.
    if (message.payload.empty())
      co_return false;
    const auto kind = protocol::control_kind_from_byte(message.payload[0]);
    if (!kind)
      co_return false;
    // The body starts after the kind byte, so a payload of one byte gives an empty body.
    const wireless::ByteView body = wireless::ByteView(message.payload).subspan(1);
    const bool control = message.kind == DatagramKind::Control;
    switch (*kind) {
    case ControlKind::Hello:
      // Only the first Hello counts; a repeated one is ignored, so Connected is not reported
      // twice.
      if (hello_received_ || !control)
        co_return false;
      co_return co_await tablet_hello(body);
    case ControlKind::Events:
      if (!hello_received_)
        co_return false;
      // Events may arrive on more than one channel, so the datagram kind goes along for
      // `tablet_input` to check against the event type.
      co_return co_await tablet_input(body, message.kind);
    case ControlKind::DeviceInfo:
      if (hello_received_ && control) {
        // A DeviceInfo that does not decode is passed over without ending the session.
        if (auto info = protocol::decode_device_info(body)) {
          SessionEvent sent_event = SessionEvent{SessionEvent::DeviceInfo{std::move(*info)}};
          auto sent = co_await emit(std::move(sent_event));
          if (!sent)
            co_return std::unexpected(sent.error());
        }
      }
      co_return false;
    case ControlKind::Revoke:
      // A Revoke is taken even before the Hello, unlike input and DeviceInfo, but only from the
      // Control channel.
      if (!control || link::revoke_step(link::wifi_link, body) != link::RevokeStep::forget_peer)
        co_return false;
      co_return co_await peer_revoked();
    default:
      co_return false;
    }
  }

  asio::awaitable<std::expected<bool, SessionFailure>> tablet_hello(wireless::ByteView body) {
    auto hello = link::check_ipad_hello(link::wifi_link, body);
    // A Hello that cannot be decoded is reported with the decoder's own text; one that was read
    // but refused gets the fixed text below.
    if (!hello && hello.error().decode_error)
      co_return std::unexpected(SessionFailure{hello.error().decode_error->message(), false});
    // A version the iPad does not share stays until one side is updated.
    if (!hello)
      co_return failed(invalid_tablet_hello, hello.error().reason == link::HelloRefusal::Reason::wrong_version
                                                 ? link::ErrorKind::not_retryable
                                                 : link::ErrorKind::retryable);
    // An iPad paired in this session was stored a moment ago, and an automatic start has written
    // its wake in `commit_trust`. That leaves a ForEndpoint start of an iPad known beforehand;
    // without a presence it is marked with no new wake.
    if (in_.start_mode == WifiStartMode::ForEndpoint && stored_at_start_) {
      std::optional<protocol::Wake> wake;
      if (in_.service.presence)
        wake = advertised_wake(in_.service);
      if (auto stored = in_.trust->mark_peer_authenticated(in_.service.id, wake); !stored)
        co_return std::unexpected(SessionFailure::from(stored.error()));
    }
    // The screen size goes out before the Connected state, so the coordinator already has it when
    // the state changes.
    SessionEvent reported_event = SessionEvent{SessionEvent::Hello{hello->width, hello->height}};
    auto reported = co_await emit(std::move(reported_event));
    if (!reported)
      co_return std::unexpected(reported.error());
    SessionEvent connected_event = state(link::ConnectionState::connected(device_name_));
    auto connected = co_await emit(std::move(connected_event));
    if (!connected)
      co_return std::unexpected(connected.error());
    // Set once both events are in the channel. An active area that the coordinator publishes in
    // reply waits in the queue until this handler has returned, and so finds the flag set.
    hello_received_ = true;
    co_return false;
  }

  asio::awaitable<std::expected<bool, SessionFailure>> tablet_input(wireless::ByteView body, DatagramKind kind) {
    auto event = protocol::decode_pen_event(body);
    // A malformed event costs only itself: it is logged and the session goes on.
    if (!event) {
      spdlog::warn("[wifi] dropping malformed event: {}", event.error().message());
      co_return false;
    }
    if (!on_its_channel(event->event_type, kind)) {
      spdlog::warn("[wifi] dropping {} on unexpected {} channel", protocol::event_type_name(event->event_type),
                   wireless::datagram_kind_name(kind));
      co_return false;
    }
    SessionEvent input{SessionEvent::Input{*event}};
    // `input` must still hold the event when the queue did not take it, since the `wait_for_room`
    // case sends that same event again.
    switch (link::pen_offer(link::wifi_link, event->event_type, in_.events.try_send_keep(input))) {
    case link::PenOffer::delivered:
      co_return false;
    case link::PenOffer::dropped:
      // The total runs over the whole session, and `logs_dropped_count` picks which totals are
      // logged.
      ++dropped_samples_;
      if (link::logs_dropped_count(dropped_samples_))
        spdlog::warn("[wifi] coordinator queue full, dropped {} fast samples this session", dropped_samples_);
      co_return false;
    case link::PenOffer::wait_for_room: {
      // This wait stops the whole loop: until the coordinator makes room, no order is handled and
      // no further message is taken from the link.
      auto sent = co_await emit(std::move(input));
      if (!sent)
        co_return std::unexpected(sent.error());
      co_return false;
    }
    case link::PenOffer::receiver_gone:
      // Both outcomes end the session as a failure; only the text depends on whether the event was
      // one that a full queue may drop.
      if (link::may_drop_when_full(link::wifi_link, event->event_type))
        co_return failed(input_receiver_closed);
      co_return failed(session_events_closed);
    }
    co_return false;
  }

  // The iPad withdrew its trust: forget it here as well, answer with our own Revoke and close.
  asio::awaitable<std::expected<bool, SessionFailure>> peer_revoked() {
    // The trust goes first, before anything that can fail on the channel or the network, so a
    // connection lost during the answer does not leave the iPad trusted here.
    auto peer = link::forget_revoked_peer(*in_.trust, in_.service.id);
    if (!peer)
      co_return std::unexpected(SessionFailure::from(peer.error()));
    // The endpoint is filled in only when a peer was still stored and had one; the peer id and the
    // domain are reported in either case.
    SessionEvent::PeerRevoked revoked{*peer ? (*peer)->endpoint : std::nullopt, in_.service.id,
                                      in_.service.service_type == lab_service_type};
    SessionEvent reported_event = SessionEvent{std::move(revoked)};
    auto reported = co_await emit(std::move(reported_event));
    if (!reported)
      co_return std::unexpected(reported.error());
    auto sent = co_await send_control(*link_, ControlKind::Revoke, {});
    if (!sent)
      co_return std::unexpected(SessionFailure::from(sent.error()));
    co_return co_await close_and_linger();
  }

  static SessionEvent state(link::ConnectionState value) { return SessionEvent{SessionEvent::State{std::move(value)}}; }

  // Callers pass a named event: g++ 12 destroys temporaries of an awaited call's arguments twice.
  asio::awaitable<Outcome> emit(SessionEvent event) {
    // Noted before the send, so that `run` does not report the same end again.
    if (is_state(event, link::ConnectionState::Kind::Disconnected))
      disconnect_reported_ = true;
    // Waits while the queue is full. False means the receiving end is gone, and the session then
    // fails because nobody is left to report to.
    const bool sent = co_await in_.events.send(std::move(event));
    if (!sent)
      co_return failed(session_events_closed);
    co_return Outcome{};
  }

  WifiSessionInputs& in_;
  const Clock& clock_;
  crypto::RandomSource& random_;
  // The trust record as this session last knew it: read at the start, replaced by a commit, and
  // empty for an iPad that is not paired yet.
  std::optional<protocol::StoredPeer> stored_;
  bool stored_at_start_ = false;
  // Filled only by `automatic_start_wake`; its presence in `commit_trust` therefore marks an
  // automatic start.
  std::optional<protocol::Wake> pending_wake_;
  std::string device_name_;
  // Empty until the handshake is complete, and emptied again by `run` before the last event goes
  // out. The functions from `commit_trust` on dereference it without a check.
  std::optional<wireless::WirelessLink> link_;
  Timer::TimePoint hello_deadline_{};
  // True once Connected has been delivered, which makes it also the sign that a Disconnected event
  // is owed at the end.
  bool hello_received_ = false;
  bool disconnect_reported_ = false;
  std::uint64_t dropped_samples_ = 0;
};

} // namespace

SessionFailure SessionFailure::from(const wireless::WirelessError& error) {
  return {error.text(), wireless::is_access_denied(error), wireless::error_kind_of(error)};
}

// Only the coordinator gets this replacement text; the log line in `run_wifi_session` keeps the
// original one.
std::string reported_text(const SessionFailure& failure) {
  return failure.access_denied ? std::string(network_access_denied) : failure.text;
}

// The inputs are only borrowed, so the caller has to keep them alive until the awaited task has
// ended.
asio::awaitable<std::expected<void, SessionFailure>> wifi_session_task(WifiSessionInputs& inputs, const Clock& clock,
                                                                       crypto::RandomSource& random) {
  SessionRun run(inputs, clock, random);
  co_return co_await run.run();
}

// Takes the inputs by value, so that they stay in this frame until the last event is sent. The
// clock and the random source remain references and must outlive the coroutine.
asio::awaitable<void> run_wifi_session(WifiSessionInputs inputs, const Clock& clock, crypto::RandomSource& random) {
  auto outcome = co_await wifi_session_task(inputs, clock, random);
  // After an orderly end nothing is left to report, since `SessionRun::run` has already sent the
  // Disconnected event where one was due.
  if (outcome)
    co_return;
  spdlog::warn("[wifi] association ended: {}", outcome.error().text);
  // Named, not a temporary: g++ 12 destroys temporaries of an awaited call's arguments twice.
  SessionEvent last{
      SessionEvent::State{link::ConnectionState::error(reported_text(outcome.error()), outcome.error().kind)}};
  (void)co_await inputs.events.send(std::move(last));
}

} // namespace tessaline::wifi
