#pragma once

#include "transport/core/transport_event.hpp"
#include "transport/link/session_event.hpp"

namespace tessaline::core {

// A transport's report in the one vocabulary the coordinator reads. A state keeps its text; the link's numbered
// states become the states users see: Idle is Disconnected, Ready is Discovering (the link looks for an iPad again),
// Connecting is Handshaking and Problem is the error with its text and kind.
link::SessionEvent session_event_of(transport::TransportEvent event);

} // namespace tessaline::core
