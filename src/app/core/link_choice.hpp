#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/records/connection_state.hpp"
#include "app/records/transport_kind.hpp"
#include "transport/link/link_rules.hpp"

namespace tessaline::core {

// Which link drives input, and the names of the iPads each connected link reported.
struct LinkChoice {
  std::optional<records::TransportKind> current;
  std::map<records::TransportKind, std::string> device_names;

  bool operator==(const LinkChoice&) const = default;
};

// What a link reported, as far as choosing the current link goes.
enum class LinkEventKind : std::uint8_t {
  Connected,    // the link's iPad is there and talks
  State,        // the link's own state for the status
  Attached,     // an iPad is on the link (the cable), not yet a connection
  Detached,     // the iPad left the link (its session, if any, was lost before)
  LinkLost,     // what carried the link went away (the cable, its tunnel or the multiplexer service)
  Data,         // pen, device, surface and latency reports
  Devices,      // the devices a link's discovery hears (not a connection, nor input)
  SessionEnded, // a wireless session's connection is gone (closed, failed, the iPad withdrew its trust, or the
                // Bluetooth worker went on to its next state)
};

struct LinkEvent {
  LinkEventKind kind = LinkEventKind::Data;
  records::TransportKind origin = records::TransportKind::Usb;
  std::optional<std::uint64_t> session; // the Bluetooth or Wi-Fi session's generation; none for USB
  std::string device_name;              // Connected only
};

// What the moment looks like beyond the choice itself.
struct LinkFacts {
  bool input_held = false;                        // a pen contact, a touch or a finger button is down
  std::optional<std::uint64_t> bluetooth_session; // the current Bluetooth session's generation, if a slot runs
  std::optional<std::uint64_t> wifi_session = std::nullopt; // the current Wi-Fi session's generation, if one runs
};

// The coordinator's answer to one event, in the order it is carried out.
struct LinkStep {
  bool ignore = false;                                // a stale session's event, or another link's while one is current
  bool defer = false;                                 // kept until the input is let go, then offered again
  bool release_input = false;                         // let go of everything held before anything else happens
  std::optional<records::TransportNoticeKind> notice; // a switch worth telling the user
  bool now_connected = false;                         // the origin became the current link
  bool disconnected = false; // the current link went away: the status starts again from Disconnected
  bool handle = false;       // the event's own content goes on (status, devices or input)

  bool operator==(const LinkStep&) const = default;
};

// Whether the event comes from its link's running session: an older Bluetooth session's event does not, nor a Wi-Fi
// event of any session but the running one.
bool from_running_session(const LinkEvent& event, const LinkFacts& facts);

// The choice of the current link as one pure step: an event that is not of its link's running session is ignored;
// a connection of another link while input is held waits (switching mid-stroke would cut the stroke); a switch lets
// go of the previous link's input first and names the change; losing what carries the current link lets go of its
// input once and leaves no current link, as does the end of the current wireless session; only the current link (or
// any while none is) drives input and shows its state. Attachments and discovered devices are handled whichever
// link is current.
LinkStep choose_link(LinkChoice& choice, const LinkEvent& event, const LinkFacts& facts);

// The rules row of the link of each transport kind.
const link::LinkRules& link_rules_of(records::TransportKind kind);

// USB to Bluetooth continues over Bluetooth, Bluetooth to USB switches to USB, anything else (the same transport
// twice included) is a change between the two display names.
records::TransportNoticeKind transport_change_notice(records::TransportKind previous, records::TransportKind current);

} // namespace tessaline::core
