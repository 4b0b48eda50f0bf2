#include "wireless/wireless_error.hpp"

namespace tessaline::wireless {

WirelessError WirelessError::io(const std::error_code& error) {
  return {WirelessErrorKind::Io, fmt::format("{} (os error {})", error.message(), error.value())};
}

std::string WirelessError::text() const {
  switch (kind) {
  case WirelessErrorKind::Handshake:
    return "invalid wireless handshake";
  case WirelessErrorKind::Packet:
    return "invalid wireless datagram";
  case WirelessErrorKind::Exhausted:
    return "wireless send window or counter exhausted";
  case WirelessErrorKind::Timeout:
    return "wireless peer timed out";
  case WirelessErrorKind::Cancelled:
    return "wireless pairing cancelled";
  case WirelessErrorKind::Trust:
    return "wireless trust: " + detail;
  case WirelessErrorKind::Random:
    return "wireless randomness unavailable: " + detail;
  case WirelessErrorKind::Io:
    return "wireless I/O: " + detail;
  }
  return "invalid wireless datagram";
}

} // namespace tessaline::wireless
