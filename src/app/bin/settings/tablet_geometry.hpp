#pragma once

#include <optional>
#include <string>

#include "transport/protocol/device_info.hpp"

namespace tessaline::settings_app {

// The connected iPad's outline as the page draws it: its short model name, the long side over the short side, and
// the bezel and corner radius as fractions of the outline.
struct TabletGeometry {
  std::string model = "iPad";
  double aspect = 4.0 / 3.0;
  double bezel = 0.06;
  double radius = 0.11;
  bool operator==(const TabletGeometry&) const = default;
};

// The drawing surface the receiver reported, in points.
struct TabletSurface {
  double width = 0;
  double height = 0;
};

// The outline for what the iPad said about itself; nothing without that, so the last outline stays. The minis with
// the rounded screen have their own fixed shape; the home-button models a thick bezel and small corners; every
// other model the surface's proportions (4/3 when it has none that are usable).
std::optional<TabletGeometry> tablet_geometry_for(const std::optional<protocol::DeviceInfo>& device,
                                                  const std::optional<TabletSurface>& surface);

} // namespace tessaline::settings_app
