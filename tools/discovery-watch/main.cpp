// tessaline-discovery-watch SERVICE_TYPE [--path=both|mdns|native]
//
// Runs the receiver's browser task for SERVICE_TYPE on the interfaces TESSALINE_NETWORK_INTERFACES names and
// prints each snapshot it publishes as one JSON line on stdout:
//   {"access_denied":false,"services":[{"id":"<32 hex>","model":"…","endpoints":["10.0.0.9:49152",…]}]}
// --path=mdns leaves the system's DNS-SD service out; --path=native keeps our own multicast sockets closed, so
// only the system's service finds iPads. Log lines go to stderr. Ends on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/dns_sd_service.hpp"
#include "support/hex.hpp"
#include "wireless/dns_sd_browser_task.hpp"

namespace {

using namespace tessaline;

std::string snapshot_line(const wireless::DiscoverySnapshot& snapshot) {
  nlohmann::ordered_json services = nlohmann::ordered_json::array();
  for (const auto& service : snapshot.services) {
    nlohmann::ordered_json endpoints = nlohmann::ordered_json::array();
    for (const auto& endpoint : service.endpoints)
      endpoints.push_back(discovery::to_string(endpoint.remote));
    services.push_back({{"id", hex_encode(service.id)}, {"model", service.model}, {"endpoints", endpoints}});
  }
  return nlohmann::ordered_json{{"access_denied", snapshot.access_denied}, {"services", services}}.dump();
}

asio::awaitable<void> print_snapshots(channels::WatchReceiver<wireless::DiscoverySnapshot> snapshots) {
  for (;;) {
    const bool open = co_await snapshots.changed();
    if (!open)
      co_return;
    std::cout << snapshot_line(snapshots.borrow_and_update()) << std::endl;
  }
}

} // namespace

int main(int argc, char** argv) {
  spdlog::set_default_logger(spdlog::stderr_logger_mt("discovery-watch"));
  if (argc < 2) {
    std::cerr << "usage: tessaline-discovery-watch SERVICE_TYPE [--path=both|mdns|native]\n";
    return 2;
  }
  const std::string path = argc > 2 ? argv[2] : "--path=both";
  if (path != "--path=both" && path != "--path=mdns" && path != "--path=native") {
    std::cerr << "unknown option " << path << "\n";
    return 2;
  }

  wireless::BrowserEnvironment environment;
  if (path != "--path=mdns") {
    auto service = platform::open_dns_sd_service();
    if (!service) {
      spdlog::warn("{}", service.error().message);
      if (path == "--path=native")
        return 1;
    } else {
      environment.native = std::make_shared<wireless::NativeRequests>(*service, system_clock());
    }
  }
  if (path == "--path=native") {
    const auto closed = [](const asio::any_io_executor&,
                           const discovery::NetworkInterface&) -> discovery::SocketResult {
      return std::unexpected(std::make_error_code(std::errc::address_not_available));
    };
    environment.openers = wireless::MdnsSocketOpeners{closed, closed};
  }

  asio::io_context io;
  auto handle = wireless::spawn_browser(io.get_executor(), argv[1], std::move(environment));
  asio::co_spawn(io, print_snapshots(handle.snapshots), asio::detached);
  asio::signal_set stop(io, SIGTERM, SIGINT);
  stop.async_wait([&](const std::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}
