/*
 * Drives one authenticated session over sealed frames. run_secure_session() builds a
 * SecureSessionLoop, whose run() first handles the frames kept from authentication and then waits
 * on the activity deadline, pairing actions, stop, input, control, overlay and ping timer. Input
 * is opened with the incoming half of the channel and dispatched by the kind found inside; answers
 * are sealed with the outgoing half. The Hello unlocks pen events, device info and pongs, opens
 * the overlay and leads to the Connected event. The handlers run one after another in a single
 * coroutine and share the members without a lock.
 */
#include "transport/ble/secure_session.hpp"

#include "support/coroutine_frames.hpp"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/channels/select.hpp"
#include "transport/ble/control_write.hpp"
#include "transport/ble/frame_kind.hpp"
#include "transport/ble/worker_events.hpp"
#include "transport/core/overlay.hpp"
#include "transport/link/hello_check.hpp"
#include "transport/link/pen_back_pressure.hpp"
#include "transport/link/pong_check.hpp"
#include "transport/link/revoke_rule.hpp"
#include "transport/protocol/active_area.hpp"
#include "transport/protocol/device_info.hpp"
#include "transport/protocol/hello_message.hpp"
#include "transport/protocol/pen_event.hpp"
#include "transport/protocol/ping_message.hpp"
#include "transport/protocol/protocol_constants.hpp"
#include "transport/protocol/secure_frame.hpp"

namespace tessaline::ble {

namespace {

using protocol::ControlKind;
using transport::TransportError;
using transport::TransportEvent;
using Bytes = std::vector<std::uint8_t>;
using CreditRequest = std::array<std::uint8_t, protocol::event_credit_prefix.size() + 1>;

constexpr std::size_t event_batch_max_bytes = protocol::event_batch_max_records * protocol::pen_event_size;

// One count for every session of the process, so the warnings stay rare however often the link is rebuilt.
std::atomic<std::uint64_t> dropped_moves{0};

void note_dropped_move() {
  // fetch_add returns the old value, so the first drop counts as 1, and sessions that drop at the
  // same moment each get their own number.
  const std::uint64_t count = dropped_moves.fetch_add(1) + 1;
  if (link::logs_dropped_count(count))
    spdlog::warn("[bluetooth] coordinator queue full, dropped {} moves since startup", count);
}

std::unexpected<TransportError> fail(std::string text) { return transport::transport_error(std::move(text)); }

// Builds the prefix plus one closing byte that carries the amount, large only when the Hello flags
// have the large-credit bit. on_pong() compares the echo with this whole array.
CreditRequest credit_request(std::uint8_t hello_flags) {
  CreditRequest request{};
  std::copy(protocol::event_credit_prefix.begin(), protocol::event_credit_prefix.end(), request.begin());
  request.back() = (hello_flags & protocol::hello_large_credit_flag) != 0 ? protocol::event_credit_large
                                                                          : protocol::event_credit_small;
  return request;
}

std::string describe_value(std::span<const std::uint8_t> bytes) {
  return fmt::format("{} of {} bytes", frame_kind_name(bytes), bytes.size());
}

// A source that is never ready, standing in for the overlay until the Hello and for a closed action channel.
template <typename T> struct Dormant {
  // Held so that the channel keeps a sender; nothing is sent on it.
  channels::BroadcastSender<T> sender;
  channels::BroadcastReceiver<T> receiver;
  Dormant() : Dormant(channels::broadcast<T>(1)) {}

private:
  explicit Dormant(std::pair<channels::BroadcastSender<T>, channels::BroadcastReceiver<T>> pair)
      : sender(std::move(pair.first)), receiver(std::move(pair.second)) {}
};

// Tells run() whether to wait again or to end without an error; failures travel in the error side
// of Step.
enum class Ending { go_on, normal };
using Step = TransportResult<Ending>;

class SecureSessionLoop {
public:
  // The reference members bind to objects the input refers to, not to the by-value parameter
  // itself, so they stay valid after the constructor but need those objects to live as long as the
  // loop.
  explicit SecureSessionLoop(SecureSessionInput input)
      : in_(input), channel_(input.authenticated.channel), stop_(input.context.retire), time_(*input.context.time),
        started_at_(time_.now()) {}

  asio::awaitable<TransportResult<void>> run() {
    // Frames that came while the iPad was being authenticated count as if they had just arrived.
    while (!in_.authenticated.early_frames.empty()) {
      // Taken off the queue before the await. The handler reads it through a span, so this local
      // has to live until the handler returns.
      Bytes frame = std::move(in_.authenticated.early_frames.front());
      in_.authenticated.early_frames.pop_front();
      auto handled = co_await handle_secure_frame(frame);
      if (!handled)
        co_return std::unexpected(handled.error());
      if (peer_closed_)
        co_return TransportResult<void>{};
    }
    const auto executor = co_await asio::this_coro::executor;
    // Armed only after the early frames: if one of them was the Hello, the longer limit applies
    // from the start.
    deadline_ = time_.alarm_at(executor, activity_deadline());
    SteadyTime next_ping = time_.now();
    Alarm ping = time_.alarm_at(executor, next_ping);
    Dormant<BluetoothPairingAction> no_actions;
    channels::BroadcastReceiver<BluetoothPairingAction> actions = in_.context.pairing.subscribe();
    Dormant<protocol::ActiveArea> no_overlay;
    // Waiting and marking values as seen need a receiver that can change, while stop_ is const, so
    // the loop works on a copy.
    RetireSignal stop = stop_;
    if (stop.borrow_and_update())
      co_return TransportResult<void>{};
    channels::Selector selector;

    for (;;) {
      // Chosen anew on each pass, since on_hello() can open the overlay and on_action() can close
      // the action source in between.
      auto& overlay = overlay_ ? overlay_->receiver : no_overlay.receiver;
      auto& action_source = actions_open_ ? actions : no_actions.receiver;
      // The argument order fixes the case numbers below, from 0 for the deadline to 6 for the
      // ping.
      auto outcome = co_await selector.select(*deadline_, action_source, stop, in_.receivers.input,
                                              in_.receivers.control, overlay, ping);
      Step step{Ending::go_on};
      switch (outcome.index()) {
      case 0:
        co_return fail(hello_ ? "Bluetooth peer activity timed out" : "Bluetooth Hello timed out");
      case 1:
        step = co_await on_action(std::move(std::get<1>(outcome)));
        break;
      case 2:
        // A change that sets no retire deadline only wakes the loop; a sender that went away ends
        // it like a stop.
        if (!std::get<2>(outcome) || stop.borrow())
          co_return TransportResult<void>{};
        break;
      case 3:
        step = co_await on_event_value(std::move(std::get<3>(outcome)));
        break;
      case 4:
        step = co_await on_control(std::move(std::get<4>(outcome)));
        break;
      case 5:
        if (auto area = std::move(std::get<5>(outcome)))
          step = co_await send_active_area(*area);
        break;
      case 6: {
        // Counts from the planned time, not from now, so delays do not add up: with a 5 s period,
        // a ping handled at 5.2 s is followed by one due at 10 s.
        next_ping += ping_period;
        ping = time_.alarm_at(executor, next_ping);
        const auto stamp = protocol::encode_ping(millis_since_start());
        step = co_await write_sealed(ControlKind::Ping, stamp);
        break;
      }
      default:
        break;
      }
      if (!step)
        co_return std::unexpected(step.error());
      if (*step == Ending::normal)
        co_return TransportResult<void>{};
    }
  }

private:
  SteadyTime activity_deadline() const {
    return time_.now() + (hello_ ? std::chrono::steady_clock::duration(peer_activity_limit)
                                 : std::chrono::steady_clock::duration(hello_activity_limit));
  }

  // Whole milliseconds, cut off and not rounded: 1,250.9 ms gives 1250. Ping stamps and the pong
  // check both use this measure, so the two can be compared.
  std::uint64_t millis_since_start() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time_.now() - started_at_).count());
  }

  asio::awaitable<Step> on_action(std::optional<BluetoothPairingAction> action) {
    if (!action) {
      // Nobody can send actions any more; the session goes on without them.
      actions_open_ = false;
      co_return Step{Ending::go_on};
    }
    if (auto* forget = std::get_if<BluetoothPairingAction::Forget>(&action->variant)) {
      // Actions are broadcast, so a Forget for another peer reaches this session too and is
      // skipped.
      if (forget->peer_id != channel_.peer_id)
        co_return Step{Ending::go_on};
      co_return co_await on_revoke();
    }
    if (auto* query = std::get_if<BluetoothPairingAction::Query>(&action->variant)) {
      // The iPad is let go first; whether it heard that changes nothing for the answer.
      (void)co_await write_sealed(ControlKind::Disconnect, {});
      if (query->reply)
        query->reply->send(true);
      co_return Step{Ending::normal};
    }
    // Confirm and Cancel concern an open pairing prompt and do nothing here.
    co_return Step{Ending::go_on};
  }

  asio::awaitable<Step> on_event_value(std::optional<Bytes> value) {
    if (!value)
      co_return fail(std::string(notifications_closed_text));
    auto parts = frame_kind(*value);
    if (!parts)
      co_return std::unexpected(parts.error());
    switch (parts->kind) {
    case ControlKind::Secure: {
      auto handled = co_await handle_secure_frame(parts->payload);
      if (!handled)
        co_return std::unexpected(handled.error());
      if (peer_closed_)
        co_return Step{Ending::normal};
      // Renewed only after a sealed frame was opened and handled, so bytes that fail to open
      // cannot keep the session alive. A Hello handled just now already selects the longer limit.
      deadline_ = time_.alarm_at(co_await asio::this_coro::executor, activity_deadline());
      co_return Step{Ending::go_on};
    }
    case ControlKind::Events:
      co_return fail("unencrypted Bluetooth input arrived after pairing");
    default:
      co_return fail(
          fmt::format("unexpected Bluetooth event notification {}", protocol::control_kind_name(parts->kind)));
    }
  }

  // The control characteristic has nothing to deliver in this phase, so whatever comes ends the
  // session; the branches differ only in the error text.
  asio::awaitable<Step> on_control(std::optional<ControlInput> input) {
    if (!input)
      co_return fail(std::string(notifications_closed_text));
    if (auto* value = std::get_if<ControlInput::Value>(&input->variant))
      co_return fail("unexpected Bluetooth control notification after pairing: " + describe_value(value->bytes));
    if (std::holds_alternative<ControlInput::Disconnected>(input->variant))
      co_return fail(std::string(peer_disconnected_text));
    co_return fail(std::get<ControlInput::Problem>(input->variant).text);
  }

  asio::awaitable<Step> send_active_area(const protocol::ActiveArea& area) {
    // The radio does not tell the link's PDU size, so the record is kept within the smallest budget.
    auto body = protocol::build_active_area_body(area, true, 0);
    if (!body)
      co_return std::unexpected(TransportError{TransportError::Json{body.error().message}});
    co_return co_await write_sealed(ControlKind::ActiveArea, body->second);
  }

  // One sealed control message, written without response.
  asio::awaitable<Step> write_sealed(ControlKind kind, std::span<const std::uint8_t> payload) {
    // The real kind goes inside the seal, while the outer frame says Secure for every message.
    auto sealed = protocol::seal_secure_frame(channel_.outgoing, static_cast<std::uint8_t>(kind), payload);
    if (!sealed)
      co_return fail("secure Bluetooth link: " + sealed.error().text());
    auto written =
        co_await write_control_frame(*in_.link.control.characteristic, static_cast<std::uint8_t>(ControlKind::Secure),
                                     *sealed, platform::GattWriteOption::without_response, stop_, time_);
    if (!written)
      co_return std::unexpected(written.error());
    co_return Step{Ending::go_on};
  }

  asio::awaitable<TransportResult<void>> send(TransportEvent event) {
    co_return co_await send_transport_event(in_.context.sink, std::move(event), stop_);
  }

  // The iPad revoked the trust or the user forgot it: the record goes, and the coordinator hears whose it was.
  asio::awaitable<TransportResult<void>> remove_trust() {
    // The store comes first: if the removal fails, the coordinator is not told that the trust is
    // gone.
    auto stored = link::forget_revoked_peer(*in_.trust, channel_.peer_id);
    if (!stored)
      co_return std::unexpected(TransportError{TransportError::Trust{stored.error().message}});
    // The name is missing when no record was stored; the peer id is sent in either case.
    TransportEvent event{TransportEvent::TrustRevoked{
        *stored ? std::optional<std::string>((*stored)->name) : std::nullopt, channel_.peer_id}};
    co_return co_await send(std::move(event));
  }

  // The kind is known only once the frame is opened. Events, DeviceInfo, Pong and Disconnect need
  // an earlier Hello, a Revoke does not. A kind or payload that breaks out of the switch ends the
  // session as unexpected.
  asio::awaitable<Step> handle_secure_frame(std::span<const std::uint8_t> frame) {
    auto opened = protocol::open_secure_frame(channel_.incoming, frame);
    if (!opened)
      co_return fail("secure Bluetooth link: " + opened.error().text());
    const std::span<const std::uint8_t> payload = opened->payload;
    const bool empty = payload.empty();
    switch (opened->kind) {
    case ControlKind::Hello:
      co_return co_await on_hello(payload);
    case ControlKind::Events:
      if (!hello_)
        co_return fail(std::string(hello_first_text));
      co_return co_await on_events(payload);
    case ControlKind::DeviceInfo: {
      if (!hello_)
        co_return fail(std::string(hello_first_text));
      auto info = protocol::decode_device_info(payload);
      if (!info)
        co_return std::unexpected(TransportError{TransportError::Json{info.error().message}});
      TransportEvent event{TransportEvent::Device{std::move(*info)}};
      auto sent = co_await send(std::move(event));
      if (!sent)
        co_return std::unexpected(sent.error());
      co_return Step{Ending::go_on};
    }
    case ControlKind::Pong:
      if (!hello_)
        co_return fail(std::string(hello_first_text));
      co_return co_await on_pong(payload);
    case ControlKind::Revoke:
      if (link::revoke_step(link::bluetooth_link, payload) == link::RevokeStep::forget_peer)
        co_return co_await on_revoke();
      break;
    case ControlKind::Disconnect:
      if (!empty)
        break;
      if (!hello_)
        co_return fail(std::string(hello_first_text));
      spdlog::info("[bluetooth] peer closed session, resuming discovery after cleanup");
      // Set instead of returning Ending::normal, because both callers read only the error side of
      // the result and then this flag.
      peer_closed_ = true;
      co_return Step{Ending::go_on};
    default:
      break;
    }
    co_return fail(fmt::format("unexpected secure Bluetooth frame {}", protocol::control_kind_name(opened->kind)));
  }

  // The trust is gone, revoked by the iPad or forgotten by the user: the record goes and the iPad hears so.
  asio::awaitable<Step> on_revoke() {
    // Removed before the answer is written, so a lost link cannot leave the record in place. Even
    // full success returns an error, which ends the session as cancelled.
    auto removed = co_await remove_trust();
    if (!removed)
      co_return std::unexpected(removed.error());
    auto answered = co_await write_sealed(ControlKind::Revoke, {});
    if (!answered)
      co_return std::unexpected(answered.error());
    co_return std::unexpected(TransportError{TransportError::BluetoothPairingCancelled{}});
  }

  // The steps run in a fixed order: check, Surface, overlay, credit request, wake counter,
  // AuthenticatedPeer, Connected. A step that fails returns at once, so the coordinator hears
  // Connected only when all the setup before it went through.
  asio::awaitable<Step> on_hello(std::span<const std::uint8_t> payload) {
    if (hello_)
      co_return fail(std::string(duplicate_hello_text));
    auto hello = link::check_ipad_hello(link::bluetooth_link, payload);
    if (!hello && hello.error().decode_error)
      co_return std::unexpected(TransportError{TransportError::Protocol{*hello.error().decode_error}});
    // Every other refusal reads the same to the user.
    if (!hello)
      co_return fail(
          fmt::format("Bluetooth version mismatch (iPad v{}, Windows v{}) — update Tessaline on both devices",
                      hello.error().version, link::bluetooth_link.hello_version));
    // From here a second Hello is refused and the kinds that wait for it are let through.
    hello_ = *hello;
    spdlog::info("[bluetooth] Hello complete: iPad {}x{}, pencil={}", hello->width, hello->height,
                 protocol::pencil_type_name(hello->pencil_type));
    TransportEvent surface{TransportEvent::Surface{hello->width, hello->height}};
    if (auto sent = co_await send(std::move(surface)); !sent)
      co_return std::unexpected(sent.error());
    auto overlay = transport::begin_overlay_session(*in_.context.overlay);
    if (!overlay)
      co_return std::unexpected(overlay.error());
    overlay_.emplace(std::move(*overlay));
    // Stored before the write, so that on_pong() has the bytes to compare with the echo.
    pending_credit_ = credit_request(hello->opaque);
    const CreditRequest credit = *pending_credit_;
    if (auto written = co_await write_sealed(ControlKind::Ping, credit); !written)
      co_return written;
    // The wake counter came in an advertisement anyone could send: it is kept only now that this very peer proved
    // itself.
    if (in_.request.directed_wake && in_.request.peer_id == channel_.peer_id) {
      const protocol::Wake wake{*in_.request.directed_wake, true, false};
      if (auto kept = in_.trust->mark_peer_authenticated(channel_.peer_id, wake); !kept)
        co_return std::unexpected(TransportError{TransportError::Trust{kept.error().message}});
    }
    TransportEvent authenticated{TransportEvent::AuthenticatedPeer{channel_.peer_id}};
    if (auto sent = co_await send(std::move(authenticated)); !sent)
      co_return std::unexpected(sent.error());
    TransportEvent connected{TransportEvent::Connected{in_.request.name}};
    if (auto sent = co_await send(std::move(connected)); !sent)
      co_return std::unexpected(sent.error());
    co_return Step{Ending::go_on};
  }

  // Each batch gets one EventAck once its records have been offered; a batch of invalid size
  // yields no records but is acknowledged too.
  asio::awaitable<Step> on_events(std::span<const std::uint8_t> payload) {
    std::vector<protocol::PenEvent> records;
    // A valid size is a whole number of records, at least one and at most the batch maximum.
    if (payload.empty() || payload.size() > event_batch_max_bytes || payload.size() % protocol::pen_event_size != 0)
      spdlog::warn("[bluetooth] dropping event batch with invalid size {}", payload.size());
    else
      records = protocol::decode_event_batch(payload, protocol::EventLink::Bluetooth);
    for (std::size_t index = 0; index < records.size(); ++index) {
      if (stop_.borrow())
        co_return fail(std::string(transport_stopped_text));
      // The link's rule decides; over Bluetooth a full queue drops the record, so the iPad's next positions are
      // not held up.
      const auto type = records[index].event_type;
      // The flag marks the last record decoded: of three, index 2 sets it because 2 + 1 equals 3.
      TransportEvent pen{TransportEvent::Pen{records[index], index + 1 == records.size()}};
      switch (link::pen_offer(link::bluetooth_link, type, in_.context.sink->sender().try_send(std::move(pen)))) {
      case link::PenOffer::delivered:
        break;
      case link::PenOffer::dropped:
        note_dropped_move();
        break;
      // The first event was moved into try_send(), so the record is wrapped again before waiting.
      case link::PenOffer::wait_for_room: {
        // Named: g++ 12 destroys an aggregate built inside a co_await expression twice.
        TransportEvent waiting{TransportEvent::Pen{records[index], index + 1 == records.size()}};
        if (auto sent = co_await send(std::move(waiting)); !sent)
          co_return std::unexpected(sent.error());
        break;
      }
      case link::PenOffer::receiver_gone:
        co_return fail("transport event receiver closed");
      }
    }
    static constexpr std::array<std::uint8_t, 1> ack{protocol::event_ack_value};
    co_return co_await write_sealed(ControlKind::EventAck, ack);
  }

  asio::awaitable<Step> on_pong(std::span<const std::uint8_t> payload) {
    // Length and bytes must all match, the amount included; the reset then keeps a later echo from
    // matching again.
    if (pending_credit_ && std::ranges::equal(payload, *pending_credit_)) {
      const bool large = pending_credit_->back() == protocol::event_credit_large;
      pending_credit_.reset();
      spdlog::debug("[bluetooth] event credit request echoed: {}",
                    large ? protocol::event_credits_large : protocol::event_credits_small);
    }
    // Runs for an echoed credit request as well; Latency is sent only when the payload yields a
    // round trip.
    if (auto round_trip = link::pong_round_trip(link::bluetooth_link, payload, std::nullopt, millis_since_start())) {
      TransportEvent latency{TransportEvent::Latency{*round_trip}};
      if (auto sent = co_await send(std::move(latency)); !sent)
        co_return std::unexpected(sent.error());
    }
    co_return Step{Ending::go_on};
  }

  SecureSessionInput in_;
  protocol::SecureSession& channel_;
  const RetireSignal& stop_;
  const WorkerTime& time_;
  // Declared after time_, which its initializer reads: members are initialized in declaration
  // order.
  const SteadyTime started_at_;
  // Empty until a Hello has passed its check, and not cleared afterwards.
  std::optional<protocol::HelloMessage> hello_;
  std::optional<transport::OverlaySession> overlay_;
  // Empty before the Hello and again once the echo came.
  std::optional<CreditRequest> pending_credit_;
  // Optional because the alarm needs the executor, which run() obtains after construction.
  std::optional<Alarm> deadline_;
  bool peer_closed_ = false;
  // Turned off when the action channel closes, since select would otherwise keep returning that
  // closed channel.
  bool actions_open_ = true;
};

} // namespace

// The loop lives in this coroutine's frame, which lasts while run() is awaited and so keeps the
// members its handlers use alive.
asio::awaitable<TransportResult<void>> run_secure_session(SecureSessionInput input) {
  SecureSessionLoop loop(input);
  co_return co_await loop.run();
}

std::uint64_t dropped_bluetooth_moves() { return dropped_moves.load(); }

} // namespace tessaline::ble
