#include "app/core/connection_status.hpp"
#include "app/core/link_choice.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "status_test_support.hpp"
#include "tests/support/case_name.hpp"
#include "tests/support/log_capture.hpp"

namespace tessaline::core {
namespace {

using namespace std::chrono_literals;
using testing::busy_record;
using testing::poison;

records::StatusRecord read(records::SharedStatus& status) { return **records::lock_status(status); }

TEST(TransportChangeNotice, NamesTheChange) {
  using K = records::TransportKind;
  using N = records::TransportNoticeKind::Kind;
  struct Case {
    K previous, current;
    records::TransportNoticeKind expected;
  };
  const Case cases[] = {
      {K::Usb, K::Bluetooth, {N::ContinuedOverBluetooth, "", ""}},
      {K::Bluetooth, K::Usb, {N::SwitchedToUsb, "", ""}},
      {K::Wifi, K::Wifi, {N::Changed, "Wi-Fi", "Wi-Fi"}},
      {K::Usb, K::Wifi, {N::Changed, "USB-C", "Wi-Fi"}},
      {K::Wifi, K::Bluetooth, {N::Changed, "Wi-Fi", "Bluetooth"}},
      {K::Bluetooth, K::Bluetooth, {N::Changed, "Bluetooth", "Bluetooth"}},
      {K::Usb, K::Usb, {N::Changed, "USB-C", "USB-C"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transport_change_notice(c.previous, c.current), c.expected);
}

struct VisibleCase {
  const char* what;
  records::ConnectionState state;
  std::function<void(records::StatusRecord&)> prepare;
  std::function<void(records::StatusRecord&)> expect; // applied to the record as it was before
};

const VisibleCase kVisibleCases[] = {
    {"handshaking with a device shown keeps the revision", records::ConnectionState::handshaking(),
     [](records::StatusRecord&) {},
     [](records::StatusRecord& r) {
       r.device_name.reset();
       r.pairing_device.reset();
       r.connected = false;
       r.pairing_code.reset();
       r.pairing_attempt_id.reset();
       r.pairing_expires_at_unix_ms.reset();
       r.pairing_confirmed_on_windows = false;
     }},
    {"handshaking with no device shown starts a revision", records::ConnectionState::handshaking(),
     [](records::StatusRecord& r) { r.device_name.reset(); },
     [](records::StatusRecord& r) {
       ++r.connection_revision;
       r.pairing_device.reset();
       r.connected = false;
       r.pairing_code.reset();
       r.pairing_attempt_id.reset();
       r.pairing_expires_at_unix_ms.reset();
       r.pairing_confirmed_on_windows = false;
     }},
    {"pairing shows its device", records::ConnectionState::pairing("Cy's iPad"), [](records::StatusRecord&) {},
     [](records::StatusRecord& r) {
       r.pairing_device = "Cy's iPad";
       r.device_name.reset();
       r.connected = false;
     }},
    {"connected shows its device", records::ConnectionState::connected("Cy's iPad"),
     [](records::StatusRecord& r) { r.connected = false; },
     [](records::StatusRecord& r) {
       r.device_name = "Cy's iPad";
       r.connected = true;
       r.pairing_device.reset();
     }},
    {"error records the message and where it came from",
     records::ConnectionState::error("USB requires Apple Devices or iTunes on this PC."), [](records::StatusRecord&) {},
     [](records::StatusRecord& r) {
       r.connection_error = "USB requires Apple Devices or iTunes on this PC.";
       r.connection_error_transport = records::TransportKind::Bluetooth;
       r.device_name.reset();
       r.pairing_device.reset();
       r.connected = false;
     }},
    {"discovering clears the session", records::ConnectionState::discovering(), [](records::StatusRecord&) {},
     [](records::StatusRecord& r) {
       r.device_name.reset();
       r.pairing_device.reset();
       r.connected = false;
       r.pairing_code.reset();
       r.pairing_attempt_id.reset();
       r.pairing_expires_at_unix_ms.reset();
       r.pairing_confirmed_on_windows = false;
     }},
};

class VisibleState : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleState, StoresTheStateAndWhatGoesWithIt) {
  const VisibleCase& c = GetParam();
  records::StatusRecord before = busy_record();
  c.prepare(before);
  records::SharedStatus status(before);
  set_visible_transport_state(c.state, records::TransportKind::Usb, records::TransportKind::Bluetooth, status);
  records::StatusRecord expected = before;
  expected.connection_state = c.state;
  expected.transport = records::TransportKind::Usb;
  c.expect(expected);
  EXPECT_EQ(read(status), expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, VisibleState, ::testing::ValuesIn(kVisibleCases),
                         ::tessaline::testing::NamedAfter<&VisibleCase::what>{});

TEST(VisibleStateLog, TheChangeIsLoggedAtDebugLevel) {
  ::tessaline::testing::LogCapture log;
  records::SharedStatus status;
  set_visible_transport_state(records::ConnectionState::connected("Ann's iPad"), records::TransportKind::Wifi,
                              std::nullopt, status);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "debug visible transport state \u2192 Connected { device_name: \"Ann's iPad\" }"}));
}

TEST(VisibleStateLog, APoisonedLockLeavesTheRecordUntouched) {
  records::SharedStatus status(busy_record());
  poison(status);
  set_visible_transport_state(records::ConnectionState::discovering(), std::nullopt, std::nullopt, status);
  reset_connection_status(status, records::ConnectionState::disconnected());
  status.clear_poison();
  EXPECT_EQ(read(status), busy_record());
}

TEST(ResetConnectionStatus, EmptiesEveryPerConnectionField) {
  records::SharedStatus status(busy_record());
  reset_connection_status(status, records::ConnectionState::discovering());
  records::StatusRecord expected;
  expected.connection_state = records::ConnectionState::discovering();
  expected.connection_revision = 42;
  // What is not about the connection stays.
  expected.pending_device = busy_record().pending_device;
  expected.paired_devices = busy_record().paired_devices;
  EXPECT_EQ(read(status), expected);
}

TEST(PairingPromptStale, AfterFifteenSecondsOnlyWithoutACode) {
  const auto since = std::chrono::steady_clock::time_point{} + 100s;
  records::StatusRecord waiting;
  records::SharedStatus status(waiting);
  EXPECT_FALSE(pairing_prompt_stale(since, since, status));
  EXPECT_FALSE(pairing_prompt_stale(since, since + 15s, status));
  EXPECT_TRUE(pairing_prompt_stale(since, since + 15s + 1ns, status));

  (*records::lock_status(status))->pairing_code = "123456";
  EXPECT_FALSE(pairing_prompt_stale(since, since + 60s, status));

  records::SharedStatus poisoned;
  poison(poisoned);
  EXPECT_FALSE(pairing_prompt_stale(since, since + 60s, poisoned));
}

TEST(SelectionDeadline, ThreeHundredMillisecondsWhenArmed) {
  const auto now = std::chrono::steady_clock::time_point{} + 5s;
  EXPECT_EQ(selection_deadline(true, now), now + 300ms);
  EXPECT_EQ(selection_deadline(false, now), std::nullopt);
}

TEST(DeviceNameOrPlaceholder, QuestionMarkWithoutAName) {
  EXPECT_EQ(device_name_or_placeholder(std::string("Ann's iPad")), "Ann's iPad");
  EXPECT_EQ(device_name_or_placeholder(std::nullopt), "?");
}

} // namespace
} // namespace tessaline::core
