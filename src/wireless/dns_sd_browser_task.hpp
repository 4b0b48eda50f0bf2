#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "support/channels/notify.hpp"
#include "support/channels/watch.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"
#include "wireless/discovery/discovered_service.hpp"
#include "wireless/discovery/network_interface.hpp"
#include "wireless/mdns_browser_task.hpp"
#include "wireless/native_requests.hpp"

namespace tessaline::wireless {

inline constexpr std::chrono::seconds browser_cycle_period{2};
inline constexpr std::size_t interface_report_capacity = 64;

// What the Wi-Fi manager sees of one service type's discovery: the merged iPads and whether the system denied
// us the network on every interface.
struct DiscoverySnapshot {
  std::vector<discovery::DiscoveredService> services;
  bool access_denied = false;
};

// What a browser task takes from its surroundings; the real machine's unless a test puts its own in.
struct BrowserEnvironment {
  std::function<Result<std::vector<discovery::NetworkInterface>>()> list_interfaces =
      discovery::list_network_interfaces;
  // The system's DNS-SD service; none where it is unavailable, and then only our own multicast browsers run.
  std::shared_ptr<NativeRequests> native;
  MdnsSocketOpeners openers;
  const Clock* clock = &system_clock();
};

// The manager's side of a running browser task. Dropping `snapshots` ends the task; `ended` turns true then.
struct BrowserHandle {
  channels::Notify signal; // browse again from the start
  channels::WatchReceiver<DiscoverySnapshot> snapshots;
  std::uint64_t version_taken = 0;
  channels::WatchReceiver<bool> ended;
  bool wait_for_change = false;
};

// Starts the browser task of `service_type` on `executor`.
BrowserHandle spawn_browser(const asio::any_io_executor& executor, std::string service_type,
                            BrowserEnvironment environment);

// Browses `service_type` on every usable interface (our multicast browser on each address, the system's DNS-SD
// browse once per interface index feeding it) and publishes the merged result whenever it changes. Starts over
// when the interfaces change, an interface task ends, or `signal` is given; after a failure it tries again
// every 2 s. Ends once nobody watches the snapshots.
asio::awaitable<void> run_browser(std::string service_type, channels::WatchSender<DiscoverySnapshot> sender,
                                  channels::Notify signal, BrowserEnvironment environment);

} // namespace tessaline::wireless
