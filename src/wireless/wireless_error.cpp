/*
 * Gives wireless errors their text and sorts them by whether a retry can help. The detail that io
 * builds from a system error is more than wording: is_access_denied rebuilds it to recognise a
 * refused network, and error_kind_of relies on that answer, so the format has to stay the same for
 * both.
 */
#include "wireless/wireless_error.hpp"

#include <cerrno>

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
  // Reached only when kind holds a value outside the enum, since every enumerator returns above.
  return "invalid wireless datagram";
}

bool is_access_denied(const WirelessError& error) {
  if (error.kind != WirelessErrorKind::Io)
    return false;
  for (int code : {EACCES, EPERM}) {
    // Kind and detail must both match: where EACCES is 13, the detail has to end in "(os error
    // 13)", and an Io error worded differently does not count as denied.
    if (error == WirelessError::io(std::error_code(code, std::system_category())))
      return true;
  }
  return false;
}

link::ErrorKind error_kind_of(const WirelessError& error) {
  switch (error.kind) {
  case WirelessErrorKind::Cancelled:
    return link::ErrorKind::not_retryable;
  case WirelessErrorKind::Io:
    return is_access_denied(error) ? link::ErrorKind::not_retryable : link::ErrorKind::retryable;
  case WirelessErrorKind::Handshake:
  case WirelessErrorKind::Packet:
  case WirelessErrorKind::Exhausted:
  case WirelessErrorKind::Timeout:
  case WirelessErrorKind::Trust:
  case WirelessErrorKind::Random:
    break;
  }
  return link::ErrorKind::retryable;
}

} // namespace tessaline::wireless
