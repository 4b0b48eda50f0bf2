#include "app/core/link_choice.hpp"

#include <string>

namespace tessaline::core {

using records::TransportKind;
using records::TransportNoticeKind;

bool from_running_session(const LinkEvent& event, const LinkFacts& facts) {
  switch (event.origin) {
  case TransportKind::Bluetooth:
    return !(event.session && facts.bluetooth_session && *event.session != *facts.bluetooth_session);
  case TransportKind::Wifi:
    // Only the running Wi-Fi session speaks for Wi-Fi: a replaced one's last words must not undo the new one's state.
    return event.session && event.session == facts.wifi_session;
  case TransportKind::Usb:
    break;
  }
  return true;
}

LinkStep choose_link(LinkChoice& choice, const LinkEvent& event, const LinkFacts& facts) {
  LinkStep step;
  if (!from_running_session(event, facts)) {
    step.ignore = true;
    return step;
  }
  const bool other_is_current = choice.current && *choice.current != event.origin;
  switch (event.kind) {
  case LinkEventKind::Connected:
    if (other_is_current && facts.input_held) {
      step.defer = true;
      return step;
    }
    if (other_is_current) {
      step.notice = transport_change_notice(*choice.current, event.origin);
      step.release_input = true;
    }
    choice.current = event.origin;
    choice.device_names[event.origin] = event.device_name;
    step.now_connected = true;
    step.handle = true;
    return step;
  case LinkEventKind::Attached:
  case LinkEventKind::Detached:
  case LinkEventKind::Devices:
    step.handle = true;
    return step;
  case LinkEventKind::LinkLost:
    choice.device_names.erase(event.origin);
    if (choice.current == event.origin) {
      // The stroke cannot go on without its link: let go of everything it held.
      step.release_input = true;
      step.disconnected = true;
      choice.current.reset();
    }
    step.handle = true;
    return step;
  case LinkEventKind::SessionEnded:
    choice.device_names.erase(event.origin);
    if (choice.current == event.origin) {
      step.release_input = true;
      step.disconnected = true;
      choice.current.reset();
    }
    step.ignore = other_is_current;
    step.handle = !other_is_current;
    return step;
  case LinkEventKind::State:
  case LinkEventKind::Data:
    // A link's own state shows, and its data drives input, only while no other link is current.
    step.ignore = other_is_current;
    step.handle = !other_is_current;
    return step;
  }
  step.ignore = true;
  return step;
}

const link::LinkRules& link_rules_of(TransportKind kind) {
  switch (kind) {
  case TransportKind::Usb:
    return link::cable_link;
  case TransportKind::Bluetooth:
    return link::bluetooth_link;
  case TransportKind::Wifi:
    break;
  }
  return link::wifi_link;
}

TransportNoticeKind transport_change_notice(TransportKind previous, TransportKind current) {
  if (previous == TransportKind::Usb && current == TransportKind::Bluetooth)
    return {TransportNoticeKind::Kind::ContinuedOverBluetooth, {}, {}};
  if (previous == TransportKind::Bluetooth && current == TransportKind::Usb)
    return {TransportNoticeKind::Kind::SwitchedToUsb, {}, {}};
  return {TransportNoticeKind::Kind::Changed, std::string(records::transport_display_name(previous)),
          std::string(records::transport_display_name(current))};
}

} // namespace tessaline::core
