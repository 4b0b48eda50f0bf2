/*
 * Builds the errors of the cable transport with a bare message and adds the kind's prefix only
 * when the text is displayed.
 */
#include "transport/usb/usb_error.hpp"

#include <asio/error.hpp>
#include <fmt/format.h>

namespace tessaline::usb {

std::string UsbError::display() const {
  switch (kind) {
  case UsbErrorKind::Io:
    return "io: " + message;
  case UsbErrorKind::UsbMux:
    return "USB: " + message;
  // The text comes from the number alone and ignores `message`, which already holds the same
  // sentence; a prefix would repeat "USB".
  case UsbErrorKind::UsbMuxConnect:
    return fmt::format("USB tunnel rejected with result {}", connect_result);
  case UsbErrorKind::UsbHandshake:
    return "USB handshake: " + message;
  case UsbErrorKind::Other:
    return message;
  }
  // Reached only when `kind` holds a value outside the enumerators.
  return message;
}

std::unexpected<UsbError> usb_failure(UsbErrorKind kind, std::string message) {
  return std::unexpected(UsbError{kind, std::move(message), 0});
}

std::unexpected<UsbError> usbmux_connect_rejected(std::uint32_t result) {
  return std::unexpected(
      UsbError{UsbErrorKind::UsbMuxConnect, fmt::format("USB tunnel rejected with result {}", result), result});
}

UsbError io_error(const std::error_code& error) {
  if (error == asio::error::eof)
    return UsbError{UsbErrorKind::Io, "early eof", 0};
  return UsbError{UsbErrorKind::Io, error.message(), 0};
}

} // namespace tessaline::usb
