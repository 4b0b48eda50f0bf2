#include "app/bin/settings/tablet_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "app/records/status_line.hpp"

namespace tessaline::settings_app {

namespace {

constexpr std::array<std::string_view, 2> rounded_minis = {"iPad mini 6", "iPad mini 7"};
constexpr std::array<std::string_view, 5> home_button_models = {"iPad 7", "iPad 8", "iPad 9", "iPad Air 3",
                                                                "iPad mini 5"};

bool usable(double side) { return std::isfinite(side) && side > 0; }

} // namespace

std::optional<TabletGeometry> tablet_geometry_for(const std::optional<protocol::DeviceInfo>& device,
                                                  const std::optional<TabletSurface>& surface) {
  if (!device)
    return std::nullopt;
  TabletGeometry geometry;
  geometry.model = records::device_display_label(device->model_identifier);
  if (std::ranges::find(rounded_minis, geometry.model) != rounded_minis.end()) {
    geometry.aspect = 1.5228494623655915;
    geometry.bezel = 0.083;
    geometry.radius = 0.18;
    return geometry;
  }
  if (surface && usable(surface->width) && usable(surface->height))
    geometry.aspect = std::max(surface->width, surface->height) / std::min(surface->width, surface->height);
  if (std::ranges::find(home_button_models, geometry.model) != home_button_models.end()) {
    geometry.bezel = 0.13;
    geometry.radius = 0.025;
  }
  return geometry;
}

} // namespace tessaline::settings_app
