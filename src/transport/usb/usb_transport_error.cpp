/*
 * One switch on the error's kind picks the transport variant and carries over its message or, for
 * a refused connect, the result number.
 */
#include "transport/usb/usb_transport_error.hpp"

namespace tessaline::usb {

TransportError to_transport_error(const UsbError& error) {
  switch (error.kind) {
  case UsbErrorKind::Io:
    return TransportError::other(error.display());
  case UsbErrorKind::UsbMux:
    return TransportError{TransportError::UsbMux{error.message}};
  case UsbErrorKind::UsbMuxConnect:
    return TransportError{TransportError::UsbMuxConnect{error.connect_result}};
  case UsbErrorKind::UsbHandshake:
    return TransportError{TransportError::UsbHandshake{error.message}};
  case UsbErrorKind::Other:
    // Leaving the switch here gives every path a return value.
    break;
  }
  return TransportError::other(error.message);
}

} // namespace tessaline::usb
