#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

namespace tessaline::usb {

// The variants of the transport error that the multiplexer client and the framed stream produce; the USB
// transport object maps each one onto the transport error of the same name.
enum class UsbErrorKind { Io, UsbMux, UsbMuxConnect, UsbHandshake, Other };

struct UsbError {
  UsbErrorKind kind = UsbErrorKind::Other;
  // The message without the variant's prefix ("early eof", "invalid plist", "Invalid USB trust frame").
  std::string message;
  // The multiplexer's result number, for UsbMuxConnect only.
  std::uint32_t connect_result = 0;

  // The text a user sees: "io: early eof", "USB: invalid plist", "USB tunnel rejected with result 3".
  std::string display() const;

  bool operator==(const UsbError&) const = default;
};

template <typename T> using UsbResult = std::expected<T, UsbError>;

std::unexpected<UsbError> usb_failure(UsbErrorKind kind, std::string message);
std::unexpected<UsbError> usbmux_connect_rejected(std::uint32_t result);

// An I/O failure of a socket. A stream that ends before a whole header or body arrived reads "early eof".
UsbError io_error(const std::error_code& error);

} // namespace tessaline::usb
