/*
 * Tells a forgotten iPad goodbye in two stages. The session's listener first hears that the
 * connection is gone, and then the Revoke exchange runs on the link under a time limit. Because
 * the event goes out first, a slow or silent iPad cannot delay what the listener sees.
 */
#include "wireless/forget_notice.hpp"

#include "support/coroutine_frames.hpp"

#include <spdlog/spdlog.h>

#include "support/time_limit.hpp"
#include "wireless/session_event_rules.hpp"
#include "wireless/wifi_session_task.hpp"

namespace tessaline::wifi {
namespace {

using wireless::WirelessResult;

// The payload must be exactly the one kind byte; a Control message that starts with Revoke but
// carries more bytes does not count.
bool is_bare_revoke(const wireless::LinkEvent& event) {
  const auto* message = std::get_if<wireless::LinkMessage>(&event);
  return message != nullptr && message->kind == wireless::DatagramKind::Control && message->payload.size() == 1 &&
         message->payload[0] == static_cast<std::uint8_t>(protocol::ControlKind::Revoke);
}

asio::awaitable<WirelessResult<void>> revoke_and_close(wireless::WirelessLink& link) {
  auto sent = co_await send_control(link, protocol::ControlKind::Revoke, {});
  if (!sent)
    co_return sent;
  // Other messages still arriving from the iPad are read and dropped here. The loop has no
  // deadline of its own and relies on the caller's time limit to end it.
  for (;;) {
    auto event = co_await wireless::recv_event(link);
    if (!event)
      co_return std::unexpected(event.error());
    if (std::holds_alternative<wireless::LinkClosed>(*event))
      co_return WirelessResult<void>{}; // the iPad ended the link itself: nothing left to close
    if (is_bare_revoke(*event))
      break;
  }
  auto closed = co_await wireless::close_link(link);
  if (!closed)
    co_return closed;
  (void)co_await wireless::recv_event(link); // the iPad's acknowledgement, or the end of the linger
  co_return WirelessResult<void>{};
}

} // namespace

asio::awaitable<Result<void>> notify_forgotten_ipad(wireless::WirelessLink& link,
                                                    const channels::Sender<link::SessionEvent>& events) {
  // Named, not a temporary: g++ 12 destroys temporaries of an awaited call's arguments twice.
  link::SessionEvent gone{link::SessionEvent::State{link::ConnectionState::disconnected()}};
  const bool sent = co_await events.send(std::move(gone));
  if (!sent)
    co_return fail(std::string(session_events_closed));
  auto exchange = co_await with_time_limit(revoke_and_close(link), forget_notice_limit, *link.clock);
  // There are two layers of result: the outer one is empty when time ran out, the inner one holds
  // the link's own error. Both are only logged, so the function still succeeds.
  if (!exchange)
    spdlog::warn("[wifi] could not notify forgotten iPad: {}",
                 wireless::WirelessError{wireless::WirelessErrorKind::Timeout, {}}.text());
  else if (!*exchange)
    spdlog::warn("[wifi] could not notify forgotten iPad: {}", exchange->error().text());
  co_return Result<void>{};
}

} // namespace tessaline::wifi
