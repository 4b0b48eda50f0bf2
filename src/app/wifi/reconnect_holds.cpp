#include "app/wifi/reconnect_holds.hpp"

#include <algorithm>

#include "wireless/wifi_domain.hpp"

namespace tessaline::wifi {
namespace {

const discovery::DiscoveredService* find_ipad(std::span<const discovery::DiscoveredService> services,
                                              const HoldKey& key, bool lab_domain_exists) {
  auto found = std::find_if(services.begin(), services.end(), [&](const discovery::DiscoveredService& service) {
    return service.id == key.peer_id && in_lab_domain(service, lab_domain_exists) == key.lab;
  });
  return found == services.end() ? nullptr : &*found;
}

} // namespace

Advertisement advertisement_of(const discovery::DiscoveredService& service) {
  Advertisement advertisement{service.presence, std::nullopt};
  if (!service.endpoints.empty())
    advertisement.first_port = service.endpoints.front().remote.port;
  return advertisement;
}

void ReconnectHolds::hold(const HoldKey& key, TimePoint now, std::span<const discovery::DiscoveredService> services,
                          bool lab_domain_exists) {
  Hold hold{now + hold_time, std::nullopt};
  if (const auto* ipad = find_ipad(services, key, lab_domain_exists))
    hold.last_seen = advertisement_of(*ipad);
  holds_[key] = hold;
}

bool ReconnectHolds::holds(const HoldKey& key, TimePoint now) const {
  auto found = holds_.find(key);
  return found != holds_.end() && now < found->second.until;
}

void ReconnectHolds::take_discovery(std::span<const discovery::DiscoveredService> services, bool lab_domain_exists,
                                    TimePoint now) {
  for (auto it = holds_.begin(); it != holds_.end();) {
    Hold& hold = it->second;
    bool lifted = now >= hold.until;
    if (!lifted) {
      if (const auto* ipad = find_ipad(services, it->first, lab_domain_exists)) {
        const Advertisement seen = advertisement_of(*ipad);
        lifted = hold.last_seen != seen;
        hold.last_seen = seen;
      }
    }
    it = lifted ? holds_.erase(it) : std::next(it);
  }
}

} // namespace tessaline::wifi
