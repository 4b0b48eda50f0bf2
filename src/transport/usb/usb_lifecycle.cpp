/*
 * Polls the multiplexer's device listing in an endless loop and turns what it finds into transport
 * events and sessions. Each round reports a device that went away or appeared, picks the first one
 * whose retry delay has passed and runs a session on its tunnel, while a second coroutine keeps
 * listing to notice a pulled cable. The outcome of the session sets the delay before that device
 * is tried again. The loop is suspended while a session runs, so it runs one session at a time and
 * reports a detachment only in a round after the session ended.
 */
#include "transport/usb/usb_lifecycle.hpp"

#include "support/coroutine_frames.hpp"

#include <algorithm>
#include <map>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "support/crypto/sha256.hpp"
#include "support/hex.hpp"
#include "support/timer.hpp"
#include "transport/usb/usb_device_listing.hpp"

namespace tessaline::usb {

namespace {

using transport::TransportEvent;
using Millis = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

// Waits return their error code in a tuple instead of throwing it.
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// An entry counts only while a listed device has both the map's device id and this key, so an id
// that passes to another device starts without a delay.
struct UsbRetry {
  std::string device_key;
  // Kept after it has run out, because the next handshake failure doubles it.
  Millis delay{0};
  SteadyTime not_before;
};

// The coordinator's channel may be gone; the task goes on until it is stopped, so a lost event is no failure.
asio::awaitable<void> report(const transport::SharedEventSink& sink, TransportEvent event) {
  (void)co_await transport::send_transport_event(sink, std::move(event));
}

asio::awaitable<void> report_state(const transport::SharedEventSink& sink, transport::LinkState state, std::string text,
                                   link::ErrorKind error_kind = link::ErrorKind::retryable) {
  TransportEvent event{TransportEvent::State{state, std::move(text), error_kind}};
  co_await report(sink, std::move(event));
}

asio::awaitable<void> report_attachment(const transport::SharedEventSink& sink,
                                        TransportEvent::UsbAttachment attachment) {
  TransportEvent event{TransportEvent::DeviceAttached{std::move(attachment)}};
  co_await report(sink, std::move(event));
}

asio::awaitable<void> report_disconnected(const transport::SharedEventSink& sink) {
  TransportEvent event{TransportEvent::LinkLost{}};
  co_await report(sink, std::move(event));
}

asio::awaitable<void> report_detached(const transport::SharedEventSink& sink) {
  TransportEvent event{TransportEvent::DeviceDetached{}};
  co_await report(sink, std::move(event));
}

bool listed(const std::vector<UsbDeviceEntry>& devices, const UsbDeviceEntry& device) {
  return std::ranges::find(devices, device) != devices.end();
}

// Ends when a successful listing no longer holds the device; failed listings are ignored here.
asio::awaitable<void> watch_cable(asio::ip::tcp::endpoint service, UsbDeviceEntry device, UsbLifecycleTimings timings,
                                  const Clock& clock) {
  Timer timer(co_await asio::this_coro::executor, clock);
  for (;;) {
    // Set anew after each listing, so with the defaults a round takes 200 ms plus the listing's
    // own time.
    timer.expires_after(timings.poll_interval);
    co_await timer.async_wait(use_tuple);
    auto devices = co_await enumerate_usb_devices(service, timings, clock);
    if (devices && !listed(*devices, device))
      co_return;
  }
}

asio::awaitable<TransportResult<void>> session_on_tunnel(asio::ip::tcp::socket& tunnel, UsbSessionContext context) {
  co_return co_await run_usb_session(tunnel, std::move(context));
}

// The session beside the cable watch; a pulled cable ends it at once (a normal end).
asio::awaitable<TransportResult<void>> run_attached_session(asio::ip::tcp::socket& tunnel, UsbSessionContext context,
                                                            asio::ip::tcp::endpoint service,
                                                            UsbLifecycleTimings timings) {
  using namespace asio::experimental::awaitable_operators;
  // Device and clock are taken out before `context` is moved into the session; the reference is to
  // the clock itself, not to the context's pointer.
  UsbDeviceEntry device = context.device;
  const Clock& clock = *context.clock;
  // The side that returns first cancels the other. A session error is an ordinary return value
  // here, so a failed session also ends the watch.
  auto ended = co_await (session_on_tunnel(tunnel, std::move(context)) || watch_cable(service, device, timings, clock));
  if (ended.index() == 0)
    co_return std::get<0>(std::move(ended));
  co_return TransportResult<void>{};
}

// A hold belongs to one attachment, so it is cleared only where both device id and key match; the
// hold of another device stays. A hold that cannot be read is skipped, and one that cannot be
// cleared is only logged.
void retire_detached_cable(const std::vector<UsbTrustRoute>& routes, const UsbDeviceEntry& device) {
  for (const auto& route : routes) {
    auto hold = route.store->usb_hold();
    if (!hold || !*hold || (*hold)->attachment != device.device_id || (*hold)->serial != device.key)
      continue;
    if (auto cleared = route.store->set_usb_hold(std::nullopt); !cleared)
      spdlog::warn("[usb] could not retire detached cable: {}", cleared.error().message);
  }
}

} // namespace

UsbSessionFailure usb_session_failure(const TransportError& error) {
  return {transport::error_kind_of(error), std::holds_alternative<TransportError::UsbHandshake>(error.variant)};
}

Millis retry_delay(const std::optional<Millis>& previous, const std::optional<UsbSessionFailure>& failure,
                   const UsbLifecycleTimings& timings) {
  if (!failure)
    return timings.retry_delay;
  // Tested before the handshake case, so a refused handshake that is not retryable waits the long
  // delay too.
  if (failure->kind == link::ErrorKind::not_retryable)
    return timings.version_retry_delay;
  // Repeated handshake failures wait 1.5, 3, 6, 12 and then 12 s again. Any earlier delay counts
  // as `previous`: after a normal end (1.5 s) the first failure already waits 3 s, and after 60 s
  // the cap gives 12 s.
  if (failure->handshake && previous)
    return std::min(*previous * 2, timings.handshake_retry_cap);
  return timings.retry_delay;
}

Millis retry_delay(const std::optional<Millis>& previous, const TransportResult<void>& outcome,
                   const UsbLifecycleTimings& timings) {
  return retry_delay(previous, outcome ? std::nullopt : std::optional(usb_session_failure(outcome.error())), timings);
}

asio::awaitable<TransportResult<std::vector<UsbDeviceEntry>>>
enumerate_usb_devices(asio::ip::tcp::endpoint service, UsbLifecycleTimings timings, const Clock& clock) {
  auto listing = co_await list_usb_devices(service, timings.mux, clock,
                                           UsbMuxWholeLimit{timings.enumeration_limit, "device enumeration timed out"});
  if (!listing)
    co_return std::unexpected(to_transport_error(listing.error()));
  co_return std::move(*listing);
}

TransportEvent::UsbAttachment describe_usb_attachment(const std::vector<UsbTrustRoute>& routes,
                                                      const UsbDeviceEntry& device, std::uint8_t state) {
  // Stays all zeros when there is no route at all, so an id can still be formed.
  protocol::LocalId local{};
  if (!routes.empty()) {
    if (auto id = routes.front().store->local_id())
      local = *id;
  }
  std::array<std::uint8_t, 4> id_bytes{};
  // Lowest byte first: device id 258 gives 2, 1, 0, 0.
  for (std::size_t i = 0; i < 4; ++i)
    id_bytes[i] = static_cast<std::uint8_t>(device.device_id >> (8 * i));
  const crypto::ByteView tail = device.key.empty() ? crypto::ByteView(id_bytes) : crypto::as_bytes(device.key);
  // `state` is not hashed, so the reports for states 0 and 1 of one device carry the same id. With
  // a key, the device id is left out as well, and a new device id does not change the result.
  const auto digest = crypto::sha256_parts({crypto::as_bytes(usb_attachment_label), local, tail});

  TransportEvent::UsbAttachment attachment{hex_encode(digest), "usb:" + std::to_string(device.device_id),
                                           std::string(usb_attachment_name), std::nullopt, state};
  // A route whose lookup fails or finds nothing is passed over, so one unreadable store does not
  // hide a record in the next. Without a match `trusted` stays empty.
  for (const auto& route : routes) {
    auto record = route.store->usb_identity(device.key);
    if (!record || !*record)
      continue;
    auto peer = usb_record_peer(*route.store, **record);
    if (!peer || !*peer)
      continue;
    attachment.trusted = TransportEvent::UsbTrustedRecord{route.route_mode, std::move(**peer)};
    break;
  }
  return attachment;
}

asio::awaitable<void> run_usb_lifecycle(UsbLifecycleContext context, UsbLifecycleOptions options) {
  const UsbLifecycleTimings& timings = options.timings;
  const Clock& clock = *options.clock;
  // Refers into `context.shared`, which this coroutine's own `context` keeps for as long as the
  // loop runs.
  const auto& routes = context.shared->routes();
  bool discovery_active = false;
  bool connection_reported = false;
  std::optional<std::pair<UsbDeviceEntry, TransportEvent::UsbAttachment>> current;
  // Whether the coordinator was told of `current`: not after the service went away, as nothing vouches for the
  // cable then, so it is told again once a listing holds the iPad.
  bool current_announced = false;
  std::map<std::uint32_t, UsbRetry> retries;
  Timer ticker(co_await asio::this_coro::executor, clock);
  auto next_tick = clock.steady_now() + timings.poll_interval;

  for (;;) {
    ticker.expires_at(next_tick);
    co_await ticker.async_wait(use_tuple);
    // Missed ticks are skipped, not made up in a burst.
    next_tick += timings.poll_interval;
    // After a 10 s session that ends at 10,200 ms, the overdue tick fires at once and the next is
    // set to 10,400 ms.
    if (const auto now = clock.steady_now(); next_tick <= now)
      next_tick = now + timings.poll_interval;

    auto listing = co_await enumerate_usb_devices(context.service, timings, clock);
    if (!listing) {
      // `current` itself is kept, so the next good listing can tell whether the same device is
      // still there.
      if (current_announced) {
        co_await report_detached(context.sink);
        current_announced = false;
      }
      // Only the first failed listing after a good one is reported; further ones, and a service
      // absent from the start, reach just the debug log.
      if (discovery_active || connection_reported) {
        co_await report_disconnected(context.sink);
        co_await report_state(context.sink, transport::LinkState::Problem, std::string(usb_service_missing));
        connection_reported = false;
      }
      spdlog::debug("[usb] {}", listing.error().message());
      discovery_active = false;
      // Devices are tried without delay once the service answers again.
      retries.clear();
      continue;
    }
    const std::vector<UsbDeviceEntry>& devices = *listing;
    if (!discovery_active) {
      spdlog::info("[usb] usbmux discovery active ({} attached)", devices.size());
      discovery_active = true;
      co_await report_state(context.sink, transport::LinkState::Ready, "");
    }
    // A device missing from one good listing loses its delay, so replugging the cable allows an
    // immediate new try.
    std::erase_if(retries, [&](const auto& entry) {
      return std::ranges::none_of(devices, [&](const UsbDeviceEntry& device) {
        return device.device_id == entry.first && device.key == entry.second.device_key;
      });
    });
    if (current && !listed(devices, current->first)) {
      // Must come before the reset, which destroys the entry passed here.
      retire_detached_cable(routes, current->first);
      current.reset();
      if (current_announced)
        co_await report_detached(context.sink);
      current_announced = false;
    }

    const auto now = clock.steady_now();
    // Listing order decides among devices that are due; while one waits out its delay, another
    // gets its turn.
    const auto chosen = std::ranges::find_if(devices, [&](const UsbDeviceEntry& device) {
      const auto retry = retries.find(device.device_id);
      return retry == retries.end() || retry->second.not_before <= now;
    });
    if (chosen == devices.end())
      continue;
    const UsbDeviceEntry device = *chosen;
    // Also true when the choice moves to another listed device; that one replaces `current`
    // without a detach event in between.
    if (!current || current->first != device || !current_announced) {
      current.emplace(device, describe_usb_attachment(routes, device, 0));
      co_await report_attachment(context.sink, current->second);
      current_announced = true;
    }

    TransportResult<void> outcome;
    {
      // Held through the two reports after the session. The tunnel is declared later, so it is
      // destroyed before the lock is released.
      channels::AsyncLockGuard session = co_await context.session_lock->lock();
      auto tunnel = co_await connect_usb_tunnel(context.service, device.device_id, timings.mux, clock);
      if (!tunnel) {
        outcome = std::unexpected(to_transport_error(tunnel.error()));
      } else {
        // Read from the stores again, because an earlier session may have recorded a trusted peer
        // for this device since `current` was set.
        current->second = describe_usb_attachment(routes, device, 1);
        co_await report_attachment(context.sink, current->second);
        co_await report_state(context.sink, transport::LinkState::Connecting, "");
        connection_reported = true;
        UsbSessionContext session_context{context.sink,   context.overlay,         context.shared,
                                          device,         current->second.trusted, options.clock,
                                          options.random, timings.session};
        outcome = co_await run_attached_session(*tunnel, std::move(session_context), context.service, timings);
      }
      // Sent even when no tunnel could be opened.
      co_await report_disconnected(context.sink);
      co_await report_state(context.sink, transport::LinkState::Ready, "");
    }
    // Looked up before the assignment below replaces the old delay.
    const auto previous = retries.find(device.device_id);
    const std::optional<Millis> previous_delay =
        previous == retries.end() ? std::nullopt : std::optional<Millis>(previous->second.delay);
    const std::optional<UsbSessionFailure> failure =
        outcome ? std::nullopt : std::optional(usb_session_failure(outcome.error()));
    const Millis delay = retry_delay(previous_delay, failure, timings);
    // The delay counts from the end of the session, not from its start.
    retries[device.device_id] = UsbRetry{device.key, delay, clock.steady_now() + delay};
    if (failure) {
      const std::string text = outcome.error().message();
      spdlog::warn("[usb] session ended: {}", text);
      // Follows the Ready sent above, so after a failure Problem is the last state reported.
      co_await report_state(context.sink, transport::LinkState::Problem, text, failure->kind);
    } else {
      co_await report_state(context.sink, transport::LinkState::Ready, "");
    }
  }
}

namespace {
asio::awaitable<void> lifecycle_with(UsbLifecycleContext context, UsbLifecycleOptions options) {
  co_await run_usb_lifecycle(std::move(context), options);
}
} // namespace

UsbLifecycleBody usb_lifecycle_body(UsbLifecycleOptions options) {
  // The lambda is not a coroutine itself: it hands a copy of the options to `lifecycle_with`, so
  // the running task does not depend on the lambda staying alive.
  return [options](UsbLifecycleContext context) { return lifecycle_with(std::move(context), options); };
}

TransportResult<std::shared_ptr<UsbTransport>> make_usb_transport(std::string_view service_address,
                                                                  UsbLifecycleOptions options) {
  return UsbTransport::create(service_address, usb_lifecycle_body(options));
}

} // namespace tessaline::usb
