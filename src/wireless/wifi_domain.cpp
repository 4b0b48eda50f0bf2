/*
 * Derives an iPad's trust store, display name, session endpoint and short ids from its advertised
 * service type, model and peer id.
 */
#include "wireless/wifi_domain.hpp"

#include <algorithm>

#include "transport/protocol/model_table.hpp"

namespace tessaline::wifi {

bool in_lab_domain(const discovery::DiscoveredService& service, bool lab_domain_exists) {
  return lab_domain_exists && service.service_type == lab_service_type;
}

std::string service_display_name(const discovery::DiscoveredService& service) {
  const std::string& model = service.model;
  // A model such as "iPad13,4" passes all three tests and is looked up; a bare "iPad" has no comma
  // and keeps the plain name.
  if (model.size() >= 4 && model.starts_with("iPad") && model.find(',') != std::string::npos)
    return std::string(protocol::model_display_name(model));
  return "iPad";
}

std::string session_endpoint(const discovery::DiscoveredService& service) {
  return service.service_type == lab_service_type ? protocol::wifi_lab_endpoint(service.id)
                                                  : protocol::wifi_endpoint(service.id);
}

std::uint32_t short_id(const protocol::PeerId& peer_id) {
  // A peer id that starts with the bytes 0x12 0x34 0x56 0x78 gives 0x12345678, and 0x1234 in the
  // compact form.
  return static_cast<std::uint32_t>(peer_id[0]) << 24 | static_cast<std::uint32_t>(peer_id[1]) << 16 |
         static_cast<std::uint32_t>(peer_id[2]) << 8 | peer_id[3];
}

std::uint16_t compact_short_id(const protocol::PeerId& peer_id) {
  return static_cast<std::uint16_t>(peer_id[0] << 8 | peer_id[1]);
}

Result<discovery::PresenceTag> pc_short_id(protocol::TrustStore& trust) {
  auto local = TRY(trust.local_id());
  discovery::PresenceTag tag{};
  std::copy_n(local.begin(), tag.size(), tag.begin());
  return tag;
}

protocol::TrustStore& TrustDomains::store_for(const discovery::DiscoveredService& service) const {
  // `production` must be set before this is called, as every iPad outside the lab domain lands
  // there.
  return in_lab_domain(service, lab_exists()) ? *lab : *production;
}

} // namespace tessaline::wifi
