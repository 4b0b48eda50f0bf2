#include "app/core/cable_status.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/core/transport_event_translation.hpp"
#include "tests/support/case_name.hpp"

namespace tessaline::core {
namespace {

using Event = transport::TransportEvent;
using records::WiredState;

const std::string kAttachmentId(64, 'c');
const std::string kOtherAttachmentId(64, 'd');
constexpr std::uint64_t kRevision = 500;

protocol::StoredPeer peer(std::optional<std::string> endpoint) {
  protocol::StoredPeer stored;
  stored.peer_id = protocol::PeerId{0xAB, 0x01};
  stored.name = "Ann's iPad";
  stored.endpoint = std::move(endpoint);
  return stored;
}

Event::UsbAttachment attachment(std::uint8_t state, std::optional<protocol::StoredPeer> trusted = std::nullopt,
                                const std::string& id = kAttachmentId) {
  Event::UsbAttachment made{id, "usb:3", "iPad (USB-C)", std::nullopt, state};
  if (trusted)
    made.trusted = Event::UsbTrustedRecord{0, *trusted};
  return made;
}

Event attached(std::uint8_t state, std::optional<protocol::StoredPeer> trusted = std::nullopt,
               const std::string& id = kAttachmentId) {
  return Event{Event::DeviceAttached{attachment(state, std::move(trusted), id)}};
}
Event link_state(transport::LinkState state, std::string text = "") {
  return Event{Event::State{state, std::move(text)}};
}
const Event kConnected{Event::Connected{"iPad (USB)"}};
const Event kLost{Event::LinkLost{}};
const Event kDetached{Event::DeviceDetached{}};
const Event kReady = link_state(transport::LinkState::Ready);
const Event kConnecting = link_state(transport::LinkState::Connecting);
Event problem(std::string text) { return link_state(transport::LinkState::Problem, std::move(text)); }

records::UsbAttachment shown(WiredState state, std::string entry_id = kAttachmentId, bool trusted = false) {
  return records::UsbAttachment{kAttachmentId, std::move(entry_id), "iPad (USB-C)", trusted, state};
}

struct CableCase {
  const char* what;
  bool connected = false; // the record shows a connection before the events
  std::vector<Event> events;
  bool paused = false; // the user ends the cable session after the events
  std::optional<records::UsbAttachment> cable;
  bool probing = false;
  std::optional<std::string> error;
  std::uint64_t revisions = 0; // how far the connection revision moved on
};

const std::string kHandshake = "USB handshake: Bad handshake from iPad";
const std::string kNoService = "USB requires Apple Devices or iTunes on this PC.";

std::vector<CableCase> cable_cases() {
  return {
      {"an attached iPad waits for its app and starts a new revision",
       false,
       {attached(0)},
       false,
       shown(WiredState::WaitingForApp),
       false,
       std::nullopt,
       1},
      {"an open tunnel probes the cable without a new revision",
       false,
       {attached(0), attached(1), kConnecting},
       false,
       shown(WiredState::Connecting),
       true,
       std::nullopt,
       1},
      {"a trusted iPad is listed under its paired row's Wi-Fi id",
       false,
       {attached(0, peer(std::nullopt))},
       false,
       shown(WiredState::WaitingForApp, "wifi:ab010000000000000000000000000000", true),
       false,
       std::nullopt,
       1},
      {"a trusted iPad with an endpoint is listed under that endpoint",
       false,
       {attached(0, peer("ble-id:0011223344556677"))},
       false,
       shown(WiredState::WaitingForApp, "ble-id:0011223344556677", true),
       false,
       std::nullopt,
       1},
      {"a connection ends the probe and the earlier error",
       false,
       {attached(1), problem(kHandshake), attached(1), kConnecting, kConnected},
       false,
       shown(WiredState::Connecting),
       false,
       std::nullopt,
       1},
      {"a failed session leaves the iPad waiting with its error",
       false,
       {attached(1), kConnecting, kLost, kReady, problem(kHandshake)},
       false,
       shown(WiredState::WaitingForApp),
       false,
       kHandshake,
       1},
      {"an attached iPad keeps its error through a ready cable transport",
       false,
       {attached(0), problem(kHandshake), kReady},
       false,
       shown(WiredState::WaitingForApp),
       false,
       kHandshake,
       1},
      {"a ready cable transport without an iPad has no error any more",
       false,
       {problem(kNoService), kReady},
       false,
       std::nullopt,
       false,
       std::nullopt,
       0},
      {"a detached iPad takes its probe and error along",
       false,
       {attached(1), kConnecting, problem(kHandshake), kDetached},
       false,
       std::nullopt,
       false,
       std::nullopt,
       2},
      {"a lost service detaches the iPad and leaves its notice",
       false,
       {attached(0), kDetached, kLost, problem(kNoService)},
       false,
       std::nullopt,
       false,
       kNoService,
       2},
      {"another iPad on the cable is a new revision",
       false,
       {attached(0), attached(0, std::nullopt, kOtherAttachmentId)},
       false,
       records::UsbAttachment{kOtherAttachmentId, kOtherAttachmentId, "iPad (USB-C)", false, WiredState::WaitingForApp},
       false,
       std::nullopt,
       2},
      {"while connected the cable moves no revision",
       true,
       {attached(0), kDetached},
       false,
       std::nullopt,
       false,
       std::nullopt,
       0},
      {"the user's disconnect pauses the attached iPad",
       false,
       {attached(1), kConnecting, kConnected},
       true,
       shown(WiredState::Disconnected),
       false,
       std::nullopt,
       1},
      {"a pause without an iPad changes nothing", false, {}, true, std::nullopt, false, std::nullopt, 0},
      {"data events leave the cable alone",
       false,
       {attached(0), Event{Event::Surface{2732, 2048}}, Event{Event::Latency{3.0}}, Event{Event::Pen{}},
        Event{Event::Device{}}},
       false,
       shown(WiredState::WaitingForApp),
       false,
       std::nullopt,
       1},
  };
}

class CableStatus : public ::testing::TestWithParam<CableCase> {};

TEST_P(CableStatus, FollowsTheCableTransport) {
  const auto& c = GetParam();
  records::StatusRecord record;
  record.connection_revision = kRevision;
  record.connected = c.connected;
  for (const auto& event : c.events)
    note_cable_event(record, session_event_of(event));
  if (c.paused)
    pause_cable(record);
  EXPECT_EQ(record.usb_attachment, c.cable);
  EXPECT_EQ(record.usb_probing, c.probing);
  EXPECT_EQ(record.usb_error, c.error);
  EXPECT_EQ(record.connection_revision, kRevision + c.revisions);
}

// The coordinator skips the events that cannot concern the cable: skipping them must end in the same status.
TEST_P(CableStatus, SkippingWhatDoesNotConcernTheCableChangesNothing) {
  const auto& c = GetParam();
  records::StatusRecord every;
  records::StatusRecord concerning;
  for (auto* record : {&every, &concerning}) {
    record->connection_revision = kRevision;
    record->connected = c.connected;
  }
  for (const auto& event : c.events) {
    const auto read = session_event_of(event); // as the coordinator reads the cable's event
    note_cable_event(every, read);
    if (concerns_cable_status(read))
      note_cable_event(concerning, read);
  }
  EXPECT_EQ(concerning, every);
  for (const auto& event : c.events) {
    const bool data =
        std::holds_alternative<Event::Pen>(event.variant) || std::holds_alternative<Event::Surface>(event.variant) ||
        std::holds_alternative<Event::Latency>(event.variant) || std::holds_alternative<Event::Device>(event.variant);
    EXPECT_EQ(concerns_cable_status(session_event_of(event)), !data);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CableStatus, ::testing::ValuesIn(cable_cases()),
                         [](const auto& info) { return testing::case_name(info.param.what); });

} // namespace
} // namespace tessaline::core
