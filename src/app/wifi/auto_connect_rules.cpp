#include "app/wifi/auto_connect_rules.hpp"

#include "transport/protocol/trust_rules.hpp"

namespace tessaline::wifi {

bool is_auto_connect_candidate(const discovery::DiscoveredService& service, bool allow_busy,
                               const TrustDomains& domains) {
  if (!service.presence || service.endpoints.empty())
    return false;
  const discovery::Presence& presence = *service.presence;
  protocol::TrustStore& trust = domains.store_for(service);
  auto pc = pc_short_id(trust);
  if (!pc)
    return false;
  if (!presence.busy) {
    if (presence.target != *pc || presence.owner)
      return false;
  } else if (!allow_busy || presence.owner != *pc || presence.target) {
    return false;
  }
  auto peer = trust.peer(service.id);
  if (!peer || !*peer)
    return false;
  const protocol::Wake& stored = (*peer)->wake;
  if (protocol::wake_ahead(stored, presence.wake))
    return false;
  if (!presence.busy && stored.disconnected)
    return protocol::wake_newer(stored, presence.wake, false);
  return !stored.disconnected;
}

std::optional<AutoConnectChoice>
choose_auto_connect(std::span<const discovery::DiscoveredService> services,
                    const std::optional<protocol::PeerId>& requested, const TrustDomains& domains,
                    const ReconnectHolds& holds, ReconnectHolds::TimePoint now,
                    const std::function<bool(const discovery::DiscoveredService&)>& has_bluetooth_twin) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < services.size(); ++i) {
    const discovery::DiscoveredService& service = services[i];
    const bool lab = in_lab_domain(service, domains.lab_exists());
    if (!is_auto_connect_candidate(service, requested.has_value(), domains))
      continue;
    if (holds.holds(HoldKey{lab, service.id}, now))
      continue;
    if (requested && (lab || service.id != *requested))
      continue;
    if (chosen)
      return std::nullopt;
    chosen = i;
  }
  if (!chosen)
    return std::nullopt;

  const discovery::DiscoveredService& service = services[*chosen];
  AutoConnectChoice choice{*chosen, session_endpoint(service), StartMode::automatic};
  if (auto peer = domains.store_for(service).peer(service.id); peer && *peer && (*peer)->endpoint)
    choice.endpoint = *(*peer)->endpoint;
  if (requested)
    choice.mode = StartMode::automatic_requested;
  else if (has_bluetooth_twin && has_bluetooth_twin(service))
    choice.mode = StartMode::automatic_twin;
  return choice;
}

} // namespace tessaline::wifi
