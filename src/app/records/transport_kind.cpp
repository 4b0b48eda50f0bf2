#include "app/records/transport_kind.hpp"

namespace tessaline::records {

std::string_view transport_display_name(TransportKind kind) {
  switch (kind) {
  case TransportKind::Usb:
    return "USB-C";
  case TransportKind::Wifi:
    return "Wi-Fi";
  case TransportKind::Bluetooth:
    return "Bluetooth";
  }
  return "USB-C";
}

std::string_view transport_log_area(TransportKind kind) {
  switch (kind) {
  case TransportKind::Usb:
    return "usb";
  case TransportKind::Wifi:
    return "wifi";
  case TransportKind::Bluetooth:
    return "bluetooth";
  }
  return "usb";
}

} // namespace tessaline::records
