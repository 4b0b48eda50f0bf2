#pragma once

#include <chrono>
#include <compare>
#include <map>
#include <optional>
#include <span>

#include "transport/protocol/trust_records.hpp"
#include "wireless/discovery/discovered_service.hpp"

// After the user disconnects an iPad it is not connected again automatically for a moment, or until it
// advertises itself anew (a new wake value, another port, another instance).
namespace tessaline::wifi {

struct HoldKey {
  bool lab = false;
  protocol::PeerId peer_id{};

  auto operator<=>(const HoldKey&) const = default;
};

// What of an iPad's announcement tells a new advertisement from the one already seen.
struct Advertisement {
  std::optional<discovery::Presence> presence;
  std::optional<std::uint16_t> first_port;

  bool operator==(const Advertisement&) const = default;
};

Advertisement advertisement_of(const discovery::DiscoveredService& service);

class ReconnectHolds {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds hold_time{3};

  // Holds the iPad until `now` plus the hold time, replacing an earlier hold of it. `services` is the discovered
  // list of the moment, in which the iPad's current advertisement is looked up.
  void hold(const HoldKey& key, TimePoint now, std::span<const discovery::DiscoveredService> services,
            bool lab_domain_exists);
  bool holds(const HoldKey& key, TimePoint now) const;

  // Drops the holds whose time has passed and those whose iPad now advertises differently from when it was last
  // seen. An iPad missing from the list lifts nothing: a browser that restarts publishes an empty list first, and
  // the iPad the user just disconnected would otherwise be connected again at once.
  void take_discovery(std::span<const discovery::DiscoveredService> services, bool lab_domain_exists, TimePoint now);

  void clear() { holds_.clear(); }
  bool empty() const { return holds_.empty(); }

private:
  struct Hold {
    TimePoint until;
    std::optional<Advertisement> last_seen;
  };
  std::map<HoldKey, Hold> holds_;
};

} // namespace tessaline::wifi
