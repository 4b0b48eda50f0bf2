#include "transport/usb/usb_shared_state.hpp"

#include <stdexcept>

#include <spdlog/spdlog.h>

#include "transport/protocol/memory_trust_store.hpp"
#include "transport/usb/usb_device_listing.hpp"

namespace tessaline::usb {

namespace {

std::vector<UsbTrustRoute> with_default_route(std::vector<UsbTrustRoute> routes) {
  if (!routes.empty())
    return routes;
  auto store = protocol::MemoryTrustStore::create(crypto::system_random());
  // Without a working generator no local id can be made; an all-zero id still keeps the transport usable.
  std::shared_ptr<protocol::TrustStore> fallback =
      store ? std::shared_ptr<protocol::TrustStore>(*store)
            : std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  routes.push_back(UsbTrustRoute{std::move(fallback), std::nullopt, 0});
  return routes;
}

TransportError trust_error(std::string message) { return TransportError{TransportError::Trust{std::move(message)}}; }

auto make_command_cell() { return channels::watch<std::optional<UsbCommand>>(std::nullopt).first; }

} // namespace

protocol::WifiEnvironment route_environment(const UsbTrustRoute& route) {
  return (route.route_mode & 1) != 0 ? protocol::WifiEnvironment::lab : protocol::WifiEnvironment::production;
}

UsbSharedState::UsbSharedState(std::vector<UsbTrustRoute> routes)
    : routes_(with_default_route(std::move(routes))), commands_(make_command_cell()) {}

void UsbSharedState::send_usb_command(std::uint8_t route_mode, const protocol::PeerId& peer_id) {
  commands_.send(UsbCommand{route_mode, peer_id});
}

TransportResult<bool> UsbSharedState::release_usb_hold(std::string_view peer_key) {
  for (const auto& route : routes_) {
    auto hold = route.store->usb_hold();
    if (!hold)
      return std::unexpected(trust_error(hold.error().message));
    if (!*hold || !(*hold)->peer)
      continue;
    auto peer = route.store->peer(*(*hold)->peer);
    if (!peer)
      return std::unexpected(trust_error(peer.error().message));
    if (!*peer || trusted_peer_listing_id(route_environment(route), **peer) != peer_key)
      continue;
    if (auto cleared = route.store->set_usb_hold(std::nullopt); !cleared)
      return std::unexpected(trust_error(cleared.error().message));
    auto pending = peer_lock_.lock("usb peer");
    if (!pending)
      return std::unexpected(trust_error(std::string(protocol::usb_trust_lock_poisoned)));
    **pending = UsbPendingRestore{route, **hold};
    request_signal_.notify_one();
    return true;
  }
  return false;
}

void UsbSharedState::restore_disconnect() {
  auto pending = peer_lock_.lock("usb peer");
  if (!pending)
    return;
  std::optional<UsbPendingRestore> restore = std::exchange(**pending, std::nullopt);
  if (!restore)
    return;
  if (auto written = restore->route.store->set_usb_hold(restore->hold); !written)
    spdlog::warn("[usb] could not restore disconnect: {}", written.error().message);
  restore_signal_.notify_waiters();
}

void UsbSharedState::clear_pending_restore() {
  if (auto pending = peer_lock_.lock("usb peer"))
    **pending = std::nullopt;
}

bool UsbSharedState::has_pending_restore() {
  auto pending = peer_lock_.lock("usb peer");
  return pending && (*pending)->has_value();
}

void UsbSharedState::poison_peer_lock_for_tests() {
  try {
    auto guard = peer_lock_.lock("usb peer");
    throw std::runtime_error("poison");
  } catch (const std::runtime_error&) {
  }
}

} // namespace tessaline::usb
