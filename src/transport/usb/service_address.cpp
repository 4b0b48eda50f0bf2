#include "transport/usb/service_address.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

namespace tessaline::usb {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Decimal digits as the number prints: no sign, no spaces, no leading zero, nothing after.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos ||
      (text.size() > 1 && text.front() == '0'))
    return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 65'535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<asio::ip::tcp::endpoint> parse_endpoint(std::string_view text) {
  std::string_view host;
  std::string_view port;
  bool v6 = false;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    v6 = true;
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
      return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const auto number = parse_port(port);
  if (!number)
    return std::nullopt;
  std::error_code error;
  if (v6) {
    // A scope ("%eth0") is refused along with host names: only a literal address names one service.
    if (host.find('%') != std::string_view::npos)
      return std::nullopt;
    const auto address = asio::ip::make_address_v6(std::string(host), error);
    if (error)
      return std::nullopt;
    return asio::ip::tcp::endpoint(address, *number);
  }
  // Four dotted decimal parts; inet_pton-style parsing refuses short forms such as "127.1".
  if (host.find_first_not_of("0123456789.") != std::string_view::npos)
    return std::nullopt;
  const auto address = asio::ip::make_address_v4(std::string(host), error);
  if (error)
    return std::nullopt;
  return asio::ip::tcp::endpoint(address, *number);
}

} // namespace

TransportResult<asio::ip::tcp::endpoint> parse_service_address(std::string_view text) {
  if (auto endpoint = parse_endpoint(text))
    return *endpoint;
  return std::unexpected(
      TransportError{TransportError::UsbMux{"invalid service address: invalid socket address syntax"}});
}

} // namespace tessaline::usb
