#include "transport/ble/ble_text.hpp"

#include <algorithm>
#include <cctype>

#include "platform/computer_name.hpp"
#include "support/hex.hpp"

namespace tessaline::ble {

std::string host_name_from(const std::optional<std::string>& computer_name) {
  // Blank means unset; a name with spaces around it is shown as Windows holds it, as the overlay does.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  if (!computer_name || std::all_of(computer_name->begin(), computer_name->end(), blank))
    return "Windows PC";
  return *computer_name;
}

std::string host_name() { return host_name_from(platform::computer_name_variable()); }

std::string peer_id_hex(const std::array<std::uint8_t, 16>& peer_id) { return hex_encode(peer_id); }

TransportResult<void> require_hello_first(bool hello_seen) {
  if (hello_seen)
    return {};
  return transport::transport_error("Bluetooth metadata arrived before the secure Hello");
}

} // namespace tessaline::ble
