#pragma once

#include <chrono>

#include <asio/awaitable.hpp>

#include "support/channels/queue.hpp"
#include "transport/link/session_event.hpp"
#include "wireless/wireless_link.hpp"

// Telling an iPad that this PC no longer trusts it, once its trust was removed here while the link was up.
namespace tessaline::wifi {

inline constexpr std::chrono::seconds forget_notice_limit{1};

// Reports the connection gone (State Disconnected), then within 1 s sends the Revoke, waits for the iPad's own
// Revoke and closes the link with its 300 ms linger. The exchange never fails the session: a link error or the
// time limit becomes one warning. Fails only when the Disconnected state cannot be sent.
asio::awaitable<Result<void>> notify_forgotten_ipad(wireless::WirelessLink& link,
                                                    const channels::Sender<link::SessionEvent>& events);

} // namespace tessaline::wifi
