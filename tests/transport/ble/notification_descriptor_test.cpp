/*
 * Runs the coroutines that write notification descriptors against fake descriptors which hold back
 * their answer until answer_all is called. Each test starts the task, lets the ready handlers run
 * so the write is recorded, releases the answer and runs the handlers again to see the outcome.
 */
#include "transport/ble/notification_descriptor.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_radio.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"

namespace tessaline::ble {
namespace {

using testing::run_ready;
using testing::spawn;

TEST(NotificationDescriptor, WritesTheValueLittleEndianAndNamesAFailedWrite) {
  asio::io_context io;
  testing::VirtualWorkerTime time;
  auto [sender, stop] = channels::watch<RetireDeadline>(std::nullopt);
  testing::FakeDescriptor descriptor;
  // The status and the ATT code both end up in the error text, as GattCommunicationStatus(2) and
  // ATT 0x03.
  descriptor.answer = {platform::GattCommunicationStatus::protocol_error, 0x03};
  auto result = spawn(io, write_notification_descriptor(descriptor, "event", notifications_on, stop, time));
  run_ready(io);
  descriptor.answer_all();
  run_ready(io);
  // The value 1 goes out as two bytes with the low one first: 01 00.
  ASSERT_EQ(descriptor.values, (std::vector<std::vector<std::uint8_t>>{{0x01, 0x00}}));
  // Checked with ASSERT because the next line dereferences the finished result.
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->error().message(),
            "Bluetooth event CCCD=1 notification descriptor write failed (GattCommunicationStatus(2), ATT 0x03)");
}

TEST(NotificationDescriptor, DisablingBothWritesZeroToEachAndLogsTheOutcome) {
  tessaline::testing::LogCapture log;
  asio::io_context io;
  testing::VirtualWorkerTime time;
  auto [sender, stop] = channels::watch<RetireDeadline>(std::nullopt);
  testing::FakeDescriptor event;
  testing::FakeDescriptor control;
  // Without an ATT code the message ends after the status, so the log line below has no ATT part.
  control.answer = {platform::GattCommunicationStatus::unreachable, std::nullopt};
  auto done = spawn(io, disable_both_notifications(event, control, stop, time));
  run_ready(io);
  // Both writes are under way before either has an answer.
  EXPECT_EQ(event.values.size(), 1u);
  EXPECT_EQ(control.values.size(), 1u);
  event.answer_all();
  control.answer_all();
  run_ready(io);
  // One failed write does not keep the task from finishing; the failure shows up only in the log.
  EXPECT_TRUE(*done);
  EXPECT_EQ(event.values.front(), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(control.values.front(), (std::vector<std::uint8_t>{0, 0}));
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "debug [bluetooth] disabled event notifications"), lines.end());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "debug [bluetooth] could not disable control notifications: Bluetooth control CCCD=0 notification "
                "descriptor write failed (GattCommunicationStatus(1))"),
      lines.end());
}

} // namespace
} // namespace tessaline::ble
