#pragma once

#include <memory>
#include <optional>

#include "app/trust/file_trust_store.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::wifi {

// The lab trust domain: its own trust file, identity and service type, for iPads running a lab build.
struct LabDomain {
  std::shared_ptr<trust::FileTrustStore> trust;
  wireless::WirelessIdentity identity;
};

// Loads direct-trust-lab.dat, which only a lab set-up puts there: it is never created. A missing or unreadable
// file, or one without an identity, leaves the receiver without a lab domain and logs
// "[wifi] Lab trust unavailable: " with the reason.
std::optional<LabDomain> open_lab_domain(const trust::TrustStoreServices& services);

} // namespace tessaline::wifi
