#include "app/core/active_area_overlay.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "platform/computer_name.hpp"

namespace tessaline::core {
namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

protocol::AreaRegion area_of(const config::RectConfig& rect) {
  return protocol::AreaRegion{rect.x, rect.y, rect.width, rect.height};
}

} // namespace

std::string overlay_computer_name(std::optional<std::string_view> computer_name_variable) {
  if (computer_name_variable &&
      !std::all_of(computer_name_variable->begin(), computer_name_variable->end(), is_white_space)) {
    return std::string(*computer_name_variable);
  }
  return std::string(fallback_computer_name);
}

protocol::ActiveArea describe_active_area(const config::Config& config, bool with_finger_flags,
                                          std::optional<std::string_view> computer_name_variable) {
  protocol::ActiveArea area;
  area.host_name = overlay_computer_name(computer_name_variable);
  area.host_platform = "windows";
  if (config.pencil_mapping == config::PencilMapping::Absolute) {
    area.ipad_region = area_of(config.ipad_region);
    area.display_region = area_of(config.display_region);
  } else {
    area.ipad_region = protocol::AreaRegion{0, 0, 1, 1};
    area.display_region = protocol::AreaRegion{0, 0, 1, 1};
  }
  area.finger_tap_enabled = with_finger_flags && config.finger_tap_enabled;
  area.finger_scroll_enabled = with_finger_flags && config.finger_scroll_enabled;
  return area;
}

protocol::ActiveArea describe_active_area(const config::Config& config, bool with_finger_flags) {
  const auto variable = platform::computer_name_variable();
  return describe_active_area(config, with_finger_flags,
                              variable ? std::optional<std::string_view>(*variable) : std::nullopt);
}

void publish_active_area_for(records::TransportKind kind, const transport::Transport& usb,
                             const transport::Transport& bluetooth, WifiOverlayOutlet* wifi,
                             const config::Config& config, std::optional<std::string_view> computer_name_variable) {
  const protocol::ActiveArea area = describe_active_area(config, true, computer_name_variable);
  transport::TransportResult<void> sent;
  switch (kind) {
  case records::TransportKind::Usb:
    sent = usb.publish_active_area(area);
    break;
  case records::TransportKind::Bluetooth:
    sent = bluetooth.publish_active_area(area);
    break;
  case records::TransportKind::Wifi:
    if (wifi != nullptr)
      wifi->offer_active_area(area);
    break;
  }
  if (!sent)
    spdlog::debug("[config] active-area overlay not sent: {}", sent.error().message());
}

} // namespace tessaline::core
