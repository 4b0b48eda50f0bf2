#pragma once

#include <string>
#include <string_view>

namespace tessaline::logging {

// The bracketed tag at the start of every log message names the area it comes from.
enum class Area {
  bluetooth,
  usb,
  wifi,
  trust,
  pairing,
  display,
  inject,
  update,
  config,
  settings,
  tray,
  status,
  control,
  finger,
};

constexpr std::string_view area_tag(Area area) {
  switch (area) {
  case Area::bluetooth:
    return "[bluetooth]";
  case Area::usb:
    return "[usb]";
  case Area::wifi:
    return "[wifi]";
  case Area::trust:
    return "[trust]";
  case Area::pairing:
    return "[pairing]";
  case Area::display:
    return "[display]";
  case Area::inject:
    return "[inject]";
  case Area::update:
    return "[update]";
  case Area::config:
    return "[config]";
  case Area::settings:
    return "[settings]";
  case Area::tray:
    return "[tray]";
  case Area::status:
    return "[status]";
  case Area::control:
    return "[control]";
  case Area::finger:
    return "[finger]";
  }
  return "[tessaline]";
}

// "[usb] " followed by the message.
inline std::string tagged(Area area, std::string_view message) {
  std::string line(area_tag(area));
  line += ' ';
  line += message;
  return line;
}

} // namespace tessaline::logging
