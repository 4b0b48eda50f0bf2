#pragma once

#include "transport/core/transport_error.hpp"
#include "transport/usb/usb_error.hpp"

namespace tessaline::usb {

using transport::transport_error;
using transport::TransportError;
using transport::TransportResult;

// Each multiplexer and stream error becomes the transport error of the same name. The I/O variant of the
// transport error carries an error code, which cannot hold the stream's own texts ("early eof"), so those
// travel as Other with the same display text "io: …".
TransportError to_transport_error(const UsbError& error);

} // namespace tessaline::usb
