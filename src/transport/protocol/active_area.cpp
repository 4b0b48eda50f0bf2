/*
 * Writes an active area as the JSON body of a control message. The full form is written first, and
 * on a size-limited link a text over the budget gives way to one without the host fields.
 * Exceptions from the JSON library become failed results here.
 */
#include "transport/protocol/active_area.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tessaline::protocol {

namespace {

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// the keys sent.
nlohmann::ordered_json region_json(const AreaRegion& region) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["x"] = region.x;
  json["y"] = region.y;
  json["width"] = region.width;
  json["height"] = region.height;
  return json;
}

Result<std::string> write_area(const ActiveArea& area, bool with_host) {
  try {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["iPadRegion"] = region_json(area.ipad_region);
    json["displayRegion"] = region_json(area.display_region);
    if (area.finger_tap_enabled)
      json["fingerTapEnabled"] = *area.finger_tap_enabled;
    if (area.finger_scroll_enabled)
      json["fingerScrollEnabled"] = *area.finger_scroll_enabled;
    if (with_host && area.host_name)
      json["hostName"] = *area.host_name;
    if (with_host && area.host_platform)
      json["hostPlatform"] = *area.host_platform;
    return json.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

} // namespace

std::size_t active_area_budget(std::size_t max_pdu) {
  // The test against 3 keeps the unsigned subtraction from wrapping. A max_pdu of 185 gives 182 -
  // 26 = 156, 517 or more is capped at 512 and gives 486, and 23 gives 0.
  const std::size_t link = std::min<std::size_t>(max_pdu > 3 ? max_pdu - 3 : 0, 512);
  return link > 26 ? link - 26 : 0;
}

Result<std::pair<ControlKind, std::vector<std::uint8_t>>>
build_active_area_body(const ActiveArea& area, bool limit_to_link, std::size_t max_pdu) {
  auto json = write_area(area, true);
  // A failed first write skips the retry, so an unwritable host name is reported, not silently
  // left out. A max_pdu of 0 makes the budget 0, so the host fields are always dropped.
  if (json && limit_to_link && json->size() > active_area_budget(max_pdu))
    json = write_area(area, false);
  if (!json)
    return std::unexpected(json.error());
  return std::pair{ControlKind::ActiveArea, std::vector<std::uint8_t>(json->begin(), json->end())};
}

} // namespace tessaline::protocol
