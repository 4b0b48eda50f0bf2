/*
 * Runs open_gatt_link and unsubscribe_notifications against a fake GATT tree and checks the order
 * of radio calls, the log lines and the error texts. A task moves only when run_ready polls the
 * test's io_context, and a deadline comes nearer only when a test advances the virtual clock, so
 * the usual step is to advance, poll and then look. Stop requests reach the running task through
 * the retire channel. Setup and teardown are compared as whole journals, failed setups by their
 * last lines, where the cleanup shows.
 */
#include "transport/ble/gatt_link.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_gatt_tree.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"
#include "transport/ble/windows_operation.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using testing::run_ready;
using testing::spawn;
using Lines = std::vector<std::string>;

constexpr GattLinkTarget ipad{0xA1B2C3D4E5F6, 1};

// Both descriptors are first written 0000, and only then is either switched on. Each handler is
// registered before its 0100 write, so a notification that follows at once finds a receiver.
const Lines setup_journal = {
    "open A1B2C3D4E5F6 1",  "status handler registered", "services 0001",   "characteristics 0004",
    "characteristics 0005", "event descriptors 2902",    "event cccd 0000", "control descriptors 2902",
    "control cccd 0000",    "event handler registered",  "event cccd 0100", "control handler registered",
    "control cccd 0100",
};

// Handlers go first, while the objects they hang on are still open; then the service closes, and
// the device last.
const Lines release_journal = {"event handler removed", "control handler removed", "status handler removed",
                               "service closed", "device closed"};

Lines joined(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct GattLinkRig : ::testing::Test {
  asio::io_context io;
  testing::VirtualWorkerTime time;
  // Starts empty, which means no stop was requested. Sending a time through the first half asks
  // the link to retire by then.
  std::pair<RetireSender, RetireSignal> retire = channels::watch<RetireDeadline>(std::nullopt);
  testing::FakeGattTree tree{event_characteristic_uuid, control_characteristic_uuid};
  std::pair<channels::Sender<ControlInput>, channels::Receiver<ControlInput>> control =
      channels::unbounded<ControlInput>();
  std::pair<channels::Sender<std::vector<std::uint8_t>>, channels::Receiver<std::vector<std::uint8_t>>> input =
      channels::bounded<std::vector<std::uint8_t>>(event_input_capacity);

  // The fakes answer during registration, so this single poll carries a healthy setup to its end.
  // The result stays empty when a step hangs.
  std::shared_ptr<std::optional<TransportResult<GattLink>>> start() {
    auto result = spawn(io, open_gatt_link(tree, ipad, retire.second, time, {control.first, input.first}));
    run_ready(io);
    return result;
  }

  TransportResult<GattLink> open() {
    auto result = start();
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one;
    // the check below does the early return instead.
    EXPECT_TRUE(result->has_value());
    if (!result->has_value())
      return transport::transport_error("never ended");
    // One star for the shared pointer, one for the optional; the link is moved out of both.
    return std::move(**result);
  }
};

TEST_F(GattLinkRig, FindsEverythingOnceAndSubscribesEventThenControlInTwoStages) {
  tessaline::testing::LogCapture log;
  auto link = open();
  ASSERT_TRUE(link) << link.error().message();
  EXPECT_EQ(tree.journal->lines, setup_journal);
  // The fake's device id in lower case, after the prefix "ble-id:".
  EXPECT_EQ(link->peer_identity, "ble-id:bluetoothle#bluetoothle00:00:00:00:00:00-a1:b2:c3:d4:e5:f6");
  // Compares pointers: the link must hold the tree's own objects, not others that look alike.
  EXPECT_EQ(link->event.descriptor, tree.event_cccd);
  EXPECT_EQ(link->control.characteristic, tree.control);
  // A radio without preferred connection parameters still gives a working link, with one warning.
  EXPECT_EQ(
      log.lines(),
      (Lines{"debug [bluetooth] endpoint opened; discovering GATT service", "debug [bluetooth] GATT service discovered",
             "debug [bluetooth] event and control characteristics discovered",
             "info [bluetooth] uncached GATT discovery and both CCCD subscriptions complete",
             "warning [bluetooth] throughput connection request unavailable: No such interface supported"}));
  EXPECT_FALSE(link->preferred_connection);

  // The event characteristic feeds the input queue, the control characteristic the control channel.
  tree.event->handler(std::vector<std::uint8_t>{0x02, 0x01});
  // The handlers are called directly, and their values can be read without another poll, so
  // delivery does not depend on the io_context running.
  tree.control->handler(std::vector<std::uint8_t>{0x04});
  EXPECT_EQ(input.second.try_recv(), (std::vector<std::uint8_t>{0x02, 0x01}));
  EXPECT_EQ(control.second.try_recv(), ControlInput{ControlInput::Value{{0x04}}});
  release_gatt_link(*link);
}

TEST_F(GattLinkRig, AsksForThroughputOnceSubscribedAndHoldsTheRequestForTheLinksLife) {
  struct Case {
    std::string name;
    platform::RadioResult<platform::PreferredConnectionStatus> status;
    std::string logged;
  };
  const Case cases[] = {
      {"granted", platform::PreferredConnectionStatus::success,
       "debug [bluetooth] throughput connection request status: "
       "Ok(BluetoothLEPreferredConnectionParametersRequestStatus(1))"},
      {"unreadable",
       std::unexpected(platform::RadioError{platform::radio_link_lost_code, "The device is not connected."}),
       "debug [bluetooth] throughput connection request status: Err(The device is not connected.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rounds share one rig, so the lines of the round before must go before the journals are
    // compared.
    tree.journal->lines.clear();
    // In the second case the request itself succeeds and only reading its status fails; the link
    // must still hold on to the request.
    tree.device->preferred_status = c.status;
    tessaline::testing::LogCapture log;
    auto link = open();
    ASSERT_TRUE(link) << link.error().message();
    EXPECT_EQ(tree.journal->lines, joined(setup_journal, {"throughput requested"}));
    EXPECT_TRUE(link->preferred_connection);
    EXPECT_EQ(log.lines().back(), c.logged);
    release_gatt_link(*link);
    EXPECT_FALSE(link->preferred_connection);
  }
}

struct SpoiledTree {
  std::string name;
  // Runs before the link is opened and breaks one part of an otherwise healthy tree.
  std::function<void(testing::FakeGattTree&)> spoil;
  std::string message;
  // Only the end of the journal: where useful the step that failed, then the cleanup after it.
  Lines journal_ends_with;
};

class SpoiledTrees : public GattLinkRig, public ::testing::WithParamInterface<SpoiledTree> {};

TEST_P(SpoiledTrees, AreRefusedWithTheirMessageAndLeaveNothingRegistered) {
  GetParam().spoil(tree);
  auto link = open();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message(), GetParam().message);
  const Lines& tail = GetParam().journal_ends_with;
  // The iterator arithmetic below would reach before the start of the list if the journal were
  // shorter than the expected tail.
  ASSERT_GE(tree.journal->lines.size(), tail.size());
  EXPECT_EQ(Lines(tree.journal->lines.end() - static_cast<std::ptrdiff_t>(tail.size()), tree.journal->lines.end()),
            tail);
}

// For failures before a single service was accepted. A service found twice counts as not found, so
// it is not closed either.
const Lines device_release = {"status handler removed", "device closed"};
// No value handlers appear here, because these cases fail while the descriptors are being
// prepared, before any such handler is registered.
const Lines service_release = {"status handler removed", "service closed", "device closed"};

INSTANTIATE_TEST_SUITE_P(
    GattLink, SpoiledTrees,
    ::testing::Values(
        SpoiledTree{"NoService", [](auto& t) { t.device->services.items.clear(); }, std::string(service_not_found_text),
                    joined({"services 0001"}, device_release)},
        SpoiledTree{"ServiceTwice", [](auto& t) { t.device->services.items.push_back(t.service); },
                    std::string(service_not_found_text), joined({"services 0001"}, device_release)},
        SpoiledTree{"UnreachableService",
                    [](auto& t) { t.device->services.status = platform::GattCommunicationStatus::unreachable; },
                    "Bluetooth service discovery failed (GattCommunicationStatus(1)); unlock the iPad, keep "
                    "Tessaline open, and verify Windows Bluetooth pairing",
                    device_release},
        SpoiledTree{"ControlCharacteristicTwice",
                    [](auto& t) { t.service->characteristics[control_characteristic_uuid].items.push_back(t.control); },
                    "Tessaline Bluetooth control characteristic was not found",
                    joined({"characteristics 0005"}, service_release)},
        SpoiledTree{"NoEventDescriptor", [](auto& t) { t.event->descriptors.items.clear(); },
                    "Tessaline Bluetooth event notification descriptor was not found",
                    joined({"event descriptors 2902"}, service_release)},
        SpoiledTree{"ControlDescriptorTwice", [](auto& t) { t.control->descriptors.items.push_back(t.control_cccd); },
                    "Tessaline Bluetooth control notification descriptor was not found",
                    // The event descriptor was prepared: it is switched off again before the release.
                    joined({"control descriptors 2902", "event cccd 0000"}, service_release)},
        SpoiledTree{"ControlRefusesNotifications",
                    [](auto& t) {
                      // The first control write, 0000, is refused while preparing. Cleanup then
                      // writes 0000 to both descriptors, so the control one is tried again
                      // although its first write never started.
                      t.control_cccd->refuse_start = platform::RadioError{platform::radio_busy_code, "busy"};
                    },
                    "Windows Bluetooth API: busy",
                    joined({"control cccd 0000", "event cccd 0000", "control cccd 0000"}, service_release)},
        SpoiledTree{"EventNotificationsRefusedByTheIpad",
                    [](auto& t) {
                      // This write starts and completes with a protocol error. The second 0000
                      // line is the cleanup write, which gets the same answer; the message still
                      // names the first failure.
                      t.event_cccd->answer = platform::GattWriteResult{
                          platform::GattCommunicationStatus::protocol_error, std::uint8_t{0x0E}};
                    },
                    "Bluetooth event CCCD=0 notification descriptor write failed (GattCommunicationStatus(2), ATT "
                    "0x0E)",
                    joined({"event cccd 0000", "event cccd 0000"}, service_release)}),
    [](const auto& info) { return info.param.name; });

TEST_F(GattLinkRig, AHungDiscoveryEndsAfterTenSecondsExactly) {
  tree.device->services_hang = true;
  auto result = start();
  // Stops one nanosecond short of the limit, so a timeout that fires early fails the test as
  // surely as one that fires late.
  time.advance(windows_operation_limit - 1ns);
  run_ready(io);
  EXPECT_FALSE(result->has_value());
  time.advance(1ns);
  run_ready(io);
  ASSERT_TRUE(result->has_value());
  ASSERT_FALSE(**result);
  EXPECT_EQ((**result).error().message(), "Bluetooth timed out while discovering the Tessaline Bluetooth service");
  // The abandoned operation must be cancelled exactly once, and the device is closed even though
  // discovery never answered.
  EXPECT_EQ(*tree.device->cancels, 1);
  EXPECT_EQ(tree.journal->lines.back(), "device closed");
}

TEST_F(GattLinkRig, AStopDuringDiscoveryEndsTheStep) {
  tree.device->services_hang = true;
  auto result = start();
  // The deadline lies a second ahead and the clock is never advanced, so discovery must end on the
  // request itself instead of waiting for that time.
  retire.first.send(time.now() + 1s);
  run_ready(io);
  ASSERT_TRUE(result->has_value());
  ASSERT_FALSE(**result);
  EXPECT_EQ((**result).error().message(), "Bluetooth transport stopped");
  EXPECT_EQ(*tree.device->cancels, 1);
}

TEST_F(GattLinkRig, TeardownSwitchesBothOffThenReleasesInOrder) {
  auto link = open();
  ASSERT_TRUE(link);
  // Drops the setup lines so that the comparison below covers the teardown alone.
  tree.journal->lines.clear();
  tessaline::testing::LogCapture log;
  // The task works on the link by reference and empties it at the end, so the link has to outlive
  // the task.
  auto done = spawn(io, unsubscribe_notifications(*link, retire.second, time));
  run_ready(io);
  ASSERT_TRUE(*done);
  EXPECT_EQ(tree.journal->lines, joined({"event cccd 0000", "control cccd 0000"}, release_journal));
  EXPECT_EQ(log.lines(), Lines{});
  EXPECT_FALSE(link->device);
  EXPECT_FALSE(link->event.characteristic);
  EXPECT_TRUE(link->peer_identity.empty());
}

struct UnansweredTeardown {
  std::string name;
  std::optional<std::chrono::milliseconds> retire_in; // from the start of the teardown
  // The expected wait: the retire time or the 300 ms cleanup limit, whichever comes first.
  std::chrono::milliseconds waits;
};

class UnansweredTeardowns : public GattLinkRig, public ::testing::WithParamInterface<UnansweredTeardown> {};

TEST_P(UnansweredTeardowns, WaitUntilTheCleanupDeadlineThenCancelAndRelease) {
  auto link = open();
  ASSERT_TRUE(link);
  // Done after opening, because setup needs these answers. From here on, each write to the two
  // descriptors hangs until it is cancelled.
  tree.event_cccd->answer.reset();
  tree.control_cccd->answer.reset();
  tree.journal->lines.clear();
  if (GetParam().retire_in)
    retire.first.send(time.now() + *GetParam().retire_in);
  tessaline::testing::LogCapture log;
  auto done = spawn(io, unsubscribe_notifications(*link, retire.second, time));
  run_ready(io);
  time.advance(GetParam().waits - 1ns);
  run_ready(io);
  EXPECT_FALSE(*done);
  time.advance(1ns);
  run_ready(io);
  ASSERT_TRUE(*done);
  // Both writes were started before the wait, so one shared deadline covers them and each is
  // cancelled once. The release then follows as in an answered teardown.
  EXPECT_EQ(*tree.event_cccd->cancels, 1);
  EXPECT_EQ(*tree.control_cccd->cancels, 1);
  EXPECT_EQ(tree.journal->lines, joined({"event cccd 0000", "control cccd 0000"}, release_journal));
  EXPECT_EQ(log.lines(), Lines{"warning [bluetooth] notification unsubscribe exceeded the cleanup deadline"});
}

// With no stop the wait is 300 ms; retiring in 120 ms shortens it to 120; retiring in 900 ms does
// not lengthen it, so it stays at 300.
INSTANTIATE_TEST_SUITE_P(GattLink, UnansweredTeardowns,
                         ::testing::Values(UnansweredTeardown{"WithoutAStop", std::nullopt, 300ms},
                                           UnansweredTeardown{"RetiringSooner", 120ms, 120ms},
                                           UnansweredTeardown{"RetiringLater", 900ms, 300ms}),
                         [](const auto& info) { return info.param.name; });

TEST_F(GattLinkRig, AStopDuringTheTeardownWaitBringsTheDeadlineNearer) {
  auto link = open();
  ASSERT_TRUE(link);
  tree.event_cccd->answer.reset();
  tree.control_cccd->answer.reset();
  auto done = spawn(io, unsubscribe_notifications(*link, retire.second, time));
  run_ready(io);
  time.advance(50ms);
  retire.first.send(time.now() + 10ms);
  // Polls before the clock moves again, so the waiting task can take in the new deadline: 50 + 10
  // = 60 ms after the start instead of 300.
  run_ready(io);
  time.advance(10ms);
  run_ready(io);
  EXPECT_TRUE(*done);
}

TEST_F(GattLinkRig, ARetireDeadlineAlreadyPastSkipsTheWritesAndOnlyReleases) {
  auto link = open();
  ASSERT_TRUE(link);
  tree.journal->lines.clear();
  // A deadline equal to the present moment already counts as past, so neither descriptor is
  // written, yet the whole release still runs.
  retire.first.send(time.now());
  auto done = spawn(io, unsubscribe_notifications(*link, retire.second, time));
  run_ready(io);
  ASSERT_TRUE(*done);
  EXPECT_EQ(tree.journal->lines, release_journal);
}

TEST_F(GattLinkRig, ARefusedWriteIsLoggedAndAnUnpreparedDescriptorSkipped) {
  auto link = open();
  ASSERT_TRUE(link);
  // Stands for a link whose control descriptor was never prepared. Its write is skipped, but the
  // control handler is still removed.
  link->control.descriptor.reset();
  // A write refused at the start leaves nothing to wait for, so the teardown ends in one poll with
  // the clock standing still, and the refusal is only logged.
  tree.event_cccd->refuse_start = platform::RadioError{platform::radio_busy_code, "busy"};
  tree.journal->lines.clear();
  tessaline::testing::LogCapture log;
  auto done = spawn(io, unsubscribe_notifications(*link, retire.second, time));
  run_ready(io);
  ASSERT_TRUE(*done);
  EXPECT_EQ(tree.journal->lines, joined({"event cccd 0000"}, release_journal));
  EXPECT_EQ(log.lines(), Lines{"debug [bluetooth] could not disable event notifications: busy"});
}

} // namespace
} // namespace tessaline::ble
