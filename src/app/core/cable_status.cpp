#include "app/core/cable_status.hpp"

#include "app/core/paired_ipads.hpp"
#include "support/overloaded.hpp"

namespace tessaline::core {
namespace {

using Event = link::SessionEvent;
using Kind = link::ConnectionState::Kind;

// The same iPad in another state: set through set_usb_attachment like any change, which keeps the revision.
void set_cable_state(records::StatusRecord& record, records::WiredState state) {
  if (!record.usb_attachment || record.usb_attachment->state == state)
    return;
  auto cable = *record.usb_attachment;
  cable.state = state;
  records::set_usb_attachment(record, std::move(cable));
}

} // namespace

records::UsbAttachment cable_attachment(const link::CableAttachment& attachment) {
  records::UsbAttachment cable;
  cable.id = attachment.attachment_id;
  cable.name = attachment.name;
  cable.trusted = attachment.trusted.has_value();
  cable.entry_id = attachment.trusted
                       ? paired_device_id(PairedPeer{attachment.trusted->peer.peer_id, attachment.trusted->peer.name,
                                                     attachment.trusted->peer.endpoint})
                       : attachment.attachment_id;
  cable.state = attachment.state == 0 ? records::WiredState::WaitingForApp : records::WiredState::Connecting;
  return cable;
}

void note_cable_event(records::StatusRecord& record, const Event& event) {
  std::visit(Overloaded{
                 [&](const Event::DeviceAttached& attached) {
                   records::set_usb_attachment(record, cable_attachment(attached.attachment));
                   record.usb_probing = attached.attachment.state != 0;
                 },
                 [&](const Event::State& state) {
                   switch (state.state.kind) {
                   case Kind::Connected:
                     record.usb_probing = false;
                     record.usb_error.reset();
                     break;
                   case Kind::Handshaking:
                     record.usb_probing = true;
                     break;
                   case Kind::Error:
                     record.usb_probing = false;
                     record.usb_error = state.state.text;
                     break;
                   case Kind::Discovering:
                     if (!record.usb_attachment)
                       record.usb_error.reset();
                     break;
                   case Kind::Disconnected:
                   case Kind::AwaitingSelection:
                   case Kind::Pairing: // the cable pairs by its trust offer, not by a code
                     break;
                   }
                 },
                 [&](const Event::LinkLost&) {
                   record.usb_probing = false;
                   set_cable_state(record, records::WiredState::WaitingForApp);
                 },
                 [&](const Event::DeviceDetached&) {
                   records::set_usb_attachment(record, std::nullopt);
                   record.usb_probing = false;
                   record.usb_error.reset();
                 },
                 [](const Event::Input&) {},
                 [](const Event::DeviceInfo&) {},
                 [](const Event::Hello&) {},
                 [](const Event::Pong&) {},
                 [](const Event::DeviceList&) {},
                 [](const Event::AuthenticatedPeer&) {},
                 [](const Event::TrustRemoved&) {},
                 [](const Event::PeerRevoked&) {},
                 [](const Event::PairingPrompt&) {},
                 [](const Event::PairingConfirmed&) {},
                 [](const Event::PairingCancelled&) {},
             },
             event.variant);
}

bool concerns_cable_status(const Event& event) {
  return std::visit(Overloaded{
                        [](const Event::DeviceAttached&) { return true; },
                        [](const Event::State&) { return true; },
                        [](const Event::LinkLost&) { return true; },
                        [](const Event::DeviceDetached&) { return true; },
                        [](const auto&) { return false; },
                    },
                    event.variant);
}

void pause_cable(records::StatusRecord& record) {
  record.usb_probing = false;
  set_cable_state(record, records::WiredState::Disconnected);
}

} // namespace tessaline::core
