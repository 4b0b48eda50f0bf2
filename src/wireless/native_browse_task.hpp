#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "support/channels/notify.hpp"
#include "support/channels/queue.hpp"
#include "support/clock.hpp"
#include "wireless/discovery/dns_name.hpp"
#include "wireless/discovery/record_cache.hpp"
#include "wireless/native_requests.hpp"

namespace tessaline::wireless {

inline constexpr std::chrono::seconds native_tick_period{2};
inline constexpr std::chrono::seconds native_resolve_limit{5};
inline constexpr std::size_t native_max_resolves = 32;

// Keeps a browse of `service` open with the system's DNS-SD service on interface `if_index`, resolves every
// instance it reports (at most 32 at a time, each for at most 5 s) and hands every answer as a record batch to
// the interface's multicast browser. Browses again when the service ends the browse (at the next 2 s tick) and
// at once on `refresh`. Ends, cancelling all its requests, when the multicast browser is gone.
asio::awaitable<void> run_native_browser(discovery::DnsName service, channels::Sender<discovery::RecordCache> batches,
                                         channels::Notify refresh, std::uint32_t if_index,
                                         std::shared_ptr<NativeRequests> requests, const Clock& clock);

} // namespace tessaline::wireless
