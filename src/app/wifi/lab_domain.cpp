#include "app/wifi/lab_domain.hpp"

#include <spdlog/spdlog.h>

namespace tessaline::wifi {
namespace {

Result<LabDomain> load_lab_domain(const trust::TrustStoreServices& services) {
  auto store = TRY(trust::load_trust_file(trust::lab_trust_file, services));
  auto identity = TRY(store->wireless_identity());
  return LabDomain{std::move(store), std::move(identity)};
}

} // namespace

std::optional<LabDomain> open_lab_domain(const trust::TrustStoreServices& services) {
  auto lab = load_lab_domain(services);
  if (!lab) {
    spdlog::warn("[wifi] Lab trust unavailable: {}", lab.error().message);
    return std::nullopt;
  }
  return std::move(*lab);
}

} // namespace tessaline::wifi
