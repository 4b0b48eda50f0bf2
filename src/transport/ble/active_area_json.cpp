#include "transport/ble/active_area_json.hpp"

namespace tessaline::ble {

Result<std::string> serialize_active_area(const protocol::ActiveArea& area) {
  // The body every link sends; unlimited here, so nothing is left out for the link's size.
  auto body = protocol::build_active_area_body(area, false, 0);
  if (!body)
    return std::unexpected(body.error());
  return std::string(body->second.begin(), body->second.end());
}

} // namespace tessaline::ble
