#pragma once

#include <cstdint>
#include <string_view>

namespace tessaline::records {

// The links a connection can run over, by their numbers in the receiver's records.
enum class TransportKind : std::uint8_t { Usb = 0, Wifi = 1, Bluetooth = 2 };

// "USB-C", "Wi-Fi", "Bluetooth": the names users read in notices.
std::string_view transport_display_name(TransportKind kind);

// "usb", "wifi", "bluetooth": the link's area in log lines, as in "[wifi] round trip 12.5 ms".
std::string_view transport_log_area(TransportKind kind);

} // namespace tessaline::records
