#pragma once

#include "app/records/status_record.hpp"
#include "transport/link/session_event.hpp"

namespace tessaline::core {

// The cabled iPad as the status shows it. It keeps its attachment id, which stays the same for one iPad on this
// receiver; a trusted iPad is listed under the id of its paired row, an unknown one under the attachment id. An
// open tunnel means the receiver is connecting to the iPad's app; before that it waits for the app.
records::UsbAttachment cable_attachment(const link::CableAttachment& attachment);

// What one event of the cable transport tells the status about the cable (record locked by the caller):
// - an attachment replaces the cabled iPad; while its tunnel is open and no app answered, the cable is probed;
// - a connection ends the probe and any earlier cable error;
// - a problem is the cable's last error (and ends the probe); a ready cable transport with no iPad attached has
//   none any more, while an attached iPad keeps its error until it connects or leaves;
// - a lost session leaves the iPad attached and waiting for its app;
// - a detached iPad takes the probe and its error with it.
void note_cable_event(records::StatusRecord& record, const link::SessionEvent& event);

// Whether note_cable_event can change anything for this event: the samples and other data of a session cannot,
// so the record need not be locked for them.
bool concerns_cable_status(const link::SessionEvent& event);

// The user ended the cable session: the iPad stays on the cable, its connection paused (record locked).
void pause_cable(records::StatusRecord& record);

} // namespace tessaline::core
