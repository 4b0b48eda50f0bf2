// The radio facility and the worker's helpers against the simulated peripheral, tools/ipad-sim --ble,
// as a process of its own over a Unix socket. Real time: every wait has a generous upper bound.
#include <deque>

#include <gtest/gtest.h>

#include "platform/linux/ble_sim_wire.hpp"
#include "support/base64.hpp"
#include "support/hex.hpp"
#include "tests/support/listening_program.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/mailbox.hpp"
#include "tests/transport/ble/secure_ipad.hpp"
#include "tests/transport/ble/stand_in_session.hpp"
#include "tests/transport/ble/virtual_worker_time.hpp"
#include "transport/ble/advertisement.hpp"
#include "transport/ble/bluetooth_gatt_session.hpp"
#include "transport/ble/bluetooth_transport.hpp"
#include "transport/ble/connection_parameters.hpp"
#include "transport/ble/control_write.hpp"
#include "transport/ble/discovery_round.hpp"
#include "transport/ble/gatt_link.hpp"
#include "transport/ble/session_input.hpp"
#include "transport/ble/windows_operation.hpp"
#include "transport/ble/worker_loop.hpp"
#include "transport/protocol/memory_trust_store.hpp"

namespace tessaline::ble {
namespace {

using namespace std::chrono_literals;
using platform::BluetoothUuid;
using testing::Mailbox;
using testing::run_until;
using testing::spawn;

// Compared as a plain number, most significant byte first: the peripheral prints it as
// A1B2C3D4E5F6 and the device id shows it as a1:b2:c3:d4:e5:f6.
constexpr std::uint64_t ipad_address = 0xA1B2C3D4E5F6;

using State = transport::TransportEvent::State;

// For literals that are known to parse: the result is dereferenced without a check, and the
// constants below run this before any test starts.
BluetoothUuid uuid(std::string_view text) { return *platform::ble_sim::parse_uuid(text); }
const BluetoothUuid service_uuid = uuid("7F3A0001-6C1B-4C8D-9E2A-11A0B1C2D3E4");
const BluetoothUuid event_uuid = uuid("7F3A0004-6C1B-4C8D-9E2A-11A0B1C2D3E4");
const BluetoothUuid control_uuid = uuid("7F3A0005-6C1B-4C8D-9E2A-11A0B1C2D3E4");
// The standard Client Characteristic Configuration descriptor, 0x2902 on the Bluetooth base UUID.
// Notifications are switched on and off by writing to it.
const BluetoothUuid cccd_uuid = uuid("00002902-0000-1000-8000-00805F9B34FB");
// Passed as the name of the call to run_windows_call, which puts it into error messages. The
// expected texts below are built from the same constant so that both stay in step.
constexpr std::string_view discovering = "discovering the Tessaline Bluetooth service";

// Runs one peripheral process and one radio per test. The members depend on each other from top to
// bottom: the socket lies in the scratch folder, the environment variable needs the socket's path,
// and the radio is opened after the variable is set. Reordering them would open the radio before
// it can find the peripheral.
class SimulatedRadio : public ::testing::Test {
protected:
  tessaline::testing::ScratchFolder scratch;
  tessaline::testing::ListeningProgram peripheral = tessaline::testing::start_listening_program(
      "ipad-sim", {"--ble", "--listen", "unix:" + (scratch.path() / "radio.sock").string()});
  tessaline::testing::ScopedEnvironment radio_path{"TESSALINE_BLE_SIM", peripheral.unix_path};
  // Takes no argument, so the variable set by the member above has to be in place by now.
  std::shared_ptr<platform::BluetoothRadio> radio = platform::open_bluetooth_radio();
  asio::io_context io;
  std::shared_ptr<const WorkerTime> time = steady_worker_time();
  // Starts as nullopt, meaning nobody has asked for a stop. Calls that are given retire.second run
  // undisturbed until a test sends a deadline through retire.first.
  std::pair<RetireSender, RetireSignal> retire = channels::watch<RetireDeadline>(std::nullopt);

  // Every line up to the first that starts with `prefix`; fails the test when none comes.
  std::string expect_line(std::string_view prefix) {
    // Lines that do not match are read and dropped, so expectations must be written in the order
    // the peripheral prints. The ten seconds apply to each line, not to the whole search.
    for (;;) {
      auto line = peripheral.process.read_stdout_line(10s);
      if (!line || !*line) {
        ADD_FAILURE() << "the peripheral never said " << prefix;
        return {};
      }
      if ((*line)->starts_with(prefix))
        return **line;
    }
  }

  // Waits for the peripheral's echo, so the command has taken effect on its side when this
  // returns. Lines printed before the echo are lost to later calls of expect_line; read those of
  // interest first.
  void command(const std::string& line) {
    ASSERT_TRUE(peripheral.process.write_stdin(line + "\n"));
    expect_line("ok " + line);
  }

  // Drives the io context until the task ends and hands its result out. A task that does not end
  // in time fails the test and yields an ordinary error, so callers can inspect the result without
  // touching an empty optional.
  template <typename T> TransportResult<T> run(asio::awaitable<TransportResult<T>> task) {
    auto result = spawn(io, std::move(task));
    EXPECT_TRUE(run_until(io, [&] { return result->has_value(); }));
    if (!*result)
      return transport::transport_error("never ended");
    // The first dereference reaches the optional that spawn fills, the second the task's result
    // inside it.
    return std::move(**result);
  }

  TransportResult<std::shared_ptr<platform::BluetoothLeDevice>> open_device() {
    return run(run_windows_call(radio->device_from_address(ipad_address, 1), "opening the iPad Bluetooth device",
                                retire.second, *time));
  }

  // Besides finding the service this works as a barrier. Replies and notifications travel over one
  // socket in order, so whatever the peripheral sent before this reply has been handled once the
  // call returns.
  TransportResult<platform::GattListResult<platform::GattService>> services(platform::BluetoothLeDevice& device) {
    return run(
        run_windows_call(device.services_for_uuid(service_uuid), std::string(discovering), retire.second, *time));
  }

  // Returns null unless exactly one characteristic matches, so a duplicate counts as a failure
  // just like a missing one.
  std::shared_ptr<platform::GattCharacteristic> characteristic(platform::GattService& service, BluetoothUuid id) {
    auto found = run(run_windows_call(service.characteristics_for_uuid(id), "discovering the Tessaline characteristic",
                                      retire.second, *time));
    EXPECT_TRUE(found && found->items.size() == 1);
    return found && found->items.size() == 1 ? found->items[0] : nullptr;
  }

  // Filled from top to bottom by open_gatt and left partly null when a step fails. A test asserts
  // the members it uses before dereferencing them.
  struct Gatt {
    std::shared_ptr<platform::BluetoothLeDevice> device;
    std::shared_ptr<platform::GattService> service;
    std::shared_ptr<platform::GattCharacteristic> event;
    std::shared_ptr<platform::GattCharacteristic> control;
  };

  // Uses EXPECT and early returns because the fatal ASSERT macros cannot be used in a function
  // that returns a value. The caller's own ASSERT on the members is what stops the test.
  Gatt open_gatt() {
    Gatt gatt;
    auto device = open_device();
    EXPECT_TRUE(device) << device.error().message();
    if (!device)
      return gatt;
    gatt.device = *device;
    auto found = services(*gatt.device);
    EXPECT_TRUE(found && found->items.size() == 1);
    if (!found || found->items.size() != 1)
      return gatt;
    gatt.service = found->items[0];
    gatt.event = characteristic(*gatt.service, event_uuid);
    gatt.control = characteristic(*gatt.service, control_uuid);
    return gatt;
  }
};

TEST_F(SimulatedRadio, TheDeviceItsServiceCharacteristicsAndDescriptorsAreFound) {
  Gatt gatt = open_gatt();
  ASSERT_TRUE(gatt.control && gatt.event);
  EXPECT_EQ(gatt.device->device_id(), "BluetoothLE#BluetoothLE00:00:00:00:00:00-a1:b2:c3:d4:e5:f6");
  EXPECT_EQ(gatt.device->connection_status(), platform::BluetoothConnectionStatus::connected);
  {
    // The capture lives in a block of its own, so that it holds the one line written by
    // log_connection_parameters and nothing from the calls around it.
    tessaline::testing::LogCapture log;
    log_connection_parameters(*gatt.device);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "info [bluetooth] connection parameters: interval=15.00 ms, latency=0, timeout=2000 ms"});
  }
  EXPECT_EQ(gatt.control->uuid(), control_uuid);
  // Each of the two characteristics has to carry its own configuration descriptor, since
  // notifications are switched per characteristic.
  for (auto* characteristic : {gatt.event.get(), gatt.control.get()}) {
    auto descriptors =
        run(run_windows_call(characteristic->descriptors_for_uuid(cccd_uuid), "descriptors", retire.second, *time));
    ASSERT_TRUE(descriptors);
    ASSERT_EQ(descriptors->items.size(), 1u);
    EXPECT_EQ(descriptors->items[0]->uuid(), cccd_uuid);
  }
  // These lines were printed while open_gatt ran and have waited in the pipe since. Nothing has
  // read the output yet, so they are still there to be found.
  expect_line("open-device A1B2C3D4E5F6");
  expect_line("services 7F3A0001-6C1B-4C8D-9E2A-11A0B1C2D3E4");
  // Another address is not this iPad.
  auto other = run(run_windows_call(radio->device_from_address(0x112233445566, 1), "opening the iPad Bluetooth device",
                                    retire.second, *time));
  // The address is well formed but unknown to the peripheral, so the failure comes back as an
  // error of the call, with the call's name in the text.
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(),
            "Windows Bluetooth API while opening the iPad Bluetooth device: Element not found.");
}

TEST_F(SimulatedRadio, ControlMessagesReachThePeripheralWithTheirWriteOption) {
  Gatt gatt = open_gatt();
  ASSERT_TRUE(gatt.control);
  const std::vector<std::uint8_t> payload{1, 2, 3};
  // The message kind goes out as one byte ahead of the payload: 12 is 0x0c, so 12 with {1, 2, 3}
  // arrives as 0c010203.
  ASSERT_TRUE(run(write_control_message(*gatt.control, 12, payload, platform::GattWriteOption::with_response,
                                        retire.second, *time)));
  expect_line("write control with-response 0c010203");
  // An empty payload is allowed and leaves the kind byte alone: 14 arrives as 0e.
  ASSERT_TRUE(run(
      write_control_message(*gatt.control, 14, {}, platform::GattWriteOption::without_response, retire.second, *time)));
  expect_line("write control without-response 0e");
}

TEST_F(SimulatedRadio, BusyRefusalsAreRetriedUntilTheWriteStarts) {
  Gatt gatt = open_gatt();
  ASSERT_TRUE(gatt.control);
  command("busy 3");
  ASSERT_TRUE(services(*gatt.device)); // replies come in order: the refusals are known by now
  const std::vector<std::uint8_t> payload{9};
  // One call has to succeed in spite of the refusals, so the retrying happens inside
  // write_control_message and its callers see a single result.
  ASSERT_TRUE(run(write_control_message(*gatt.control, 12, payload, platform::GattWriteOption::without_response,
                                        retire.second, *time)));
  expect_line("write control without-response 0c09");
}

TEST_F(SimulatedRadio, AStatusTheIPadRefusesWithFailsTheWrite) {
  Gatt gatt = open_gatt();
  ASSERT_TRUE(gatt.control);
  command("gatt-status 1");
  // Here the operation itself completes, but with a status other than success. The helper has to
  // turn that into an error too, and the number given to the command shows up in its text.
  auto written =
      run(write_control_message(*gatt.control, 12, {}, platform::GattWriteOption::with_response, retire.second, *time));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Bluetooth control write failed (GattCommunicationStatus(1)); unlock the iPad, "
                                       "keep Tessaline open, and verify Windows Bluetooth pairing");
}

TEST_F(SimulatedRadio, AHostilePeripheralEndsTheOperationWithAnError) {
  // One hostile act and what it does to a service discovery that follows. The expected text is
  // compared with the end of the message, and link_survives decides whether a disconnection must
  // be seen as well.
  struct Case {
    std::string command;
    std::string expected; // empty: the operation succeeds
    bool link_survives;
  };
  // The start of the message when the request was already under way. For vanish the whole ending
  // reads: Windows Bluetooth API while discovering the Tessaline Bluetooth service: The device is
  // not connected. (the simulated peripheral closed the link).
  const std::string in_flight = "Windows Bluetooth API while " + std::string(discovering) + ": ";
  const std::string lost = "The device is not connected. ";
  const Case cases[] = {
      {"vanish", in_flight + lost + "(the simulated peripheral closed the link)", false},
      {"truncate", in_flight + "The data is invalid.", false},
      {"fail 0x80070005", in_flight + "the simulated iPad refused", true},
      // These reach the radio before the request may even leave: the request then fails at its start.
      {"frame-oversized", lost + "(the simulated peripheral sent a frame of unusable length)", false},
      {"frame-garbage", lost + "(the simulated peripheral sent an unreadable message of type 0x7F)", false},
      {"frame-truncated", lost + "(the simulated peripheral sent an unreadable message of type 0x83)", false},
      {"reply-unknown", "", true},
      {"notify-unknown", "", true},
  };
  // Cases share one peripheral and one radio. Opening the device anew in each round also shows
  // that the radio recovers from whatever the previous case did to the link.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Gatt gatt = open_gatt();
    ASSERT_TRUE(gatt.device);
    auto [control, control_rx] = channels::unbounded<ControlInput>();
    // Registered before the command is sent, because some commands break the link at once and the
    // change would otherwise go unheard.
    ASSERT_TRUE(gatt.device->add_connection_status_changed(connection_status_handler(gatt.device, control)));
    command(c.command);
    auto found = services(*gatt.device);
    if (c.expected.empty()) {
      // A reply or notification that matches nothing is passed over: the real reply still arrives,
      // with its one service.
      ASSERT_TRUE(found) << found.error().message();
      EXPECT_EQ(found->items.size(), 1u);
    } else {
      ASSERT_FALSE(found);
      // Compares the end alone, because the text in front differs between a request that fails at
      // its start and one that fails under way.
      EXPECT_TRUE(found.error().message().ends_with(c.expected)) << found.error().message();
    }
    if (!c.link_survives) {
      // Does not wait: the disconnection has to be in the queue by the time the failed discovery
      // has returned.
      auto disconnected = control_rx.try_recv();
      ASSERT_TRUE(disconnected);
      EXPECT_EQ(*disconnected, ControlInput{ControlInput::Disconnected{}});
      EXPECT_EQ(gatt.device->connection_status(), platform::BluetoothConnectionStatus::disconnected);
      // Whatever is asked of the lost link fails at once instead of waiting.
      auto again = services(*gatt.device);
      ASSERT_FALSE(again);
      EXPECT_NE(again.error().message().find("The device is not connected."), std::string::npos);
    }
  }
}

TEST_F(SimulatedRadio, AHungOperationEndsWhenTheWorkerIsToldToStop) {
  Gatt gatt = open_gatt();
  ASSERT_TRUE(gatt.device);
  command("stall");
  // Spawned instead of passed to run, which would block until the end: the call must still be
  // pending when the stop is sent.
  auto result = spawn(io, run_windows_call(gatt.device->services_for_uuid(service_uuid), std::string(discovering),
                                           retire.second, *time));
  // Proves that the request reached the peripheral before the stop. The rest of the line names the
  // request and has to come back after the word cancel, so a line "stalled 7" calls for "cancel
  // 7".
  const std::string stalled = expect_line("stalled ");
  // The signal carries a moment, not a flag, and it must come from the same clock that the pending
  // call was given.
  retire.first.send(time->now() + 300ms);
  ASSERT_TRUE(run_until(io, [&] { return result->has_value(); }));
  ASSERT_FALSE(**result);
  EXPECT_EQ((*result)->error().message(), "Bluetooth transport stopped");
  // The radio told the peripheral it gave the request up.
  EXPECT_EQ(expect_line("cancel "), "cancel " + stalled.substr(std::string_view("stalled ").size()));
}

TEST_F(SimulatedRadio, NotificationsReachTheSessionAndUnreadableOnesAreReported) {
  Gatt gatt = open_gatt();
  ASSERT_TRUE(gatt.control && gatt.event);
  // A notification before anyone registered is not kept for later.
  command("notify control 0c0000");
  ASSERT_TRUE(services(*gatt.device));
  auto [control, control_rx] = channels::unbounded<ControlInput>();
  // Room for a single value, so that the second unread event notification already overflows.
  auto [input, input_rx] = channels::bounded<std::vector<std::uint8_t>>(1);
  // A route without an input channel: readable values go to the control channel as Value items.
  ASSERT_TRUE(gatt.control->add_value_changed(notification_handler(NotificationRoute{control, std::nullopt})));
  // A route with both channels: values go to the input channel, while problems, overflow included,
  // are told through the control channel.
  ASSERT_TRUE(gatt.event->add_value_changed(notification_handler(NotificationRoute{control, input})));
  command("notify control 0c0102");
  command("notify-oversized control");
  // Three events meet a queue of one. 0201 fills it, and 0202 and 0203 find it full, yet the list
  // below holds a single overflow report for the two.
  command("notify event 0201");
  command("notify event 0202");
  command("notify event 0203");
  ASSERT_TRUE(services(*gatt.device)); // everything sent before this reply has been handled
  std::vector<ControlInput> got;
  while (auto item = control_rx.try_recv())
    got.push_back(std::move(*item));
  // The comparison covers order as well as content: the oversized notification is reported between
  // the value before it and the overflow after it, and it does not stop later ones from arriving.
  EXPECT_EQ(got, (std::vector<ControlInput>{
                     ControlInput{ControlInput::Value{{0x0c, 0x01, 0x02}}},
                     ControlInput{ControlInput::Problem{"Windows could not read a Bluetooth notification: The data is "
                                                        "invalid. (a notification of 600 bytes is longer than 512)"}},
                     ControlInput{ControlInput::Problem{std::string(input_overflow_text)}},
                 }));
  // The overflow discards the new values and leaves the queued one as it was.
  EXPECT_EQ(input_rx.try_recv(), (std::vector<std::uint8_t>{0x02, 0x01}));
}

TEST_F(SimulatedRadio, AGattLinkSubscribesInTwoStagesAndSwitchesNotificationsOffWhenTakenDown) {
  auto [control, control_rx] = channels::unbounded<ControlInput>();
  auto [input, input_rx] = channels::bounded<std::vector<std::uint8_t>>(event_input_capacity);
  // Does in one call what open_gatt does by hand and subscribes too. The last argument is the pair
  // of channels that the notification handlers feed.
  auto link = run(open_gatt_link(*radio, {ipad_address, 1}, retire.second, *time, {control, input}));
  ASSERT_TRUE(link) << link.error().message();
  // Since expect_line drops what it skips, reading the lines one after another also checks their
  // order. Both descriptors are first written 0000 and only then 0100, which is the value 1 in
  // little-endian order and switches notifications on.
  for (std::string_view line :
       {"open-device A1B2C3D4E5F6", "services 7F3A0001-6C1B-4C8D-9E2A-11A0B1C2D3E4",
        "characteristics 7F3A0004-6C1B-4C8D-9E2A-11A0B1C2D3E4", "characteristics 7F3A0005-6C1B-4C8D-9E2A-11A0B1C2D3E4",
        "descriptors event 00002902-0000-1000-8000-00805F9B34FB", "descriptor event 0000",
        "descriptors control 00002902-0000-1000-8000-00805F9B34FB", "descriptor control 0000", "descriptor event 0100",
        "descriptor control 0100", "connection-request throughput"})
    EXPECT_EQ(expect_line(line), line);
  command("notify event 0201");
  command("notify control 0c0102");
  ASSERT_TRUE(services(*link->device)); // everything sent before this reply has been handled
  // The event value comes out of the input channel and the control value out of the control
  // channel, so the link has wired each characteristic to its own route.
  EXPECT_EQ(input_rx.try_recv(), (std::vector<std::uint8_t>{0x02, 0x01}));
  EXPECT_EQ(control_rx.try_recv(), (ControlInput{ControlInput::Value{{0x0c, 0x01, 0x02}}}));
  // The request is kept in the link. The peripheral's connection-request line above shows that it
  // was made, and this that it was granted.
  ASSERT_TRUE(link->preferred_connection);
  EXPECT_EQ(link->preferred_connection->status(), platform::PreferredConnectionStatus::success);

  // This task has no result to hand out, so spawn gives a plain flag, and the run helper, which
  // expects a TransportResult, does not fit.
  auto done = spawn(io, unsubscribe_notifications(*link, retire.second, *time));
  ASSERT_TRUE(run_until(io, [&] { return *done; }));
  // The prefix leaves the value out on purpose: the next write to the descriptor, whatever it
  // holds, is the one compared, so a stray 0100 would fail here.
  EXPECT_EQ(expect_line("descriptor event"), "descriptor event 0000");
  EXPECT_EQ(expect_line("descriptor control"), "descriptor control 0000");
  // Taking the link down also empties it, so the device is not kept alive through the link
  // afterwards.
  EXPECT_FALSE(link->device);
}

// Hands the session the sealed channel the test's iPad end shares, as a finished pairing would.
class PreparedAuthenticator final : public SessionAuthenticator {
public:
  explicit PreparedAuthenticator(protocol::SecureSession channel) : channel_(std::move(channel)) {}
  // Answers at once and never fails. The channel is copied out, so the member stays usable, and
  // the empty second field means that no frames arrived during authentication.
  asio::awaitable<TransportResult<AuthenticatedSession>> authenticate(SessionAuthenticationInput) override {
    ++attempts;
    co_return AuthenticatedSession{channel_, {}};
  }
  // Lets the test see from outside that the session has got as far as asking for authentication.
  int attempts = 0;

private:
  protocol::SecureSession channel_;
};

TEST_F(SimulatedRadio, ASecureSessionStreamsSealedInputAndEndsOnAnAlteredFrame) {
  using protocol::ControlKind;
  using protocol::InnerMessage;
  using transport::TransportEvent;
  // The session's own deadlines run on virtual time, so none of them fires while the radio works in real time.
  auto virtual_time = std::make_shared<testing::VirtualWorkerTime>();
  // Holds the iPad's end of the channel, while its receiver member is the matching end that goes
  // to the session. Both must come from the same object, or neither could open what the other
  // sealed.
  testing::SecureIpad ipad;
  auto trust = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  protocol::StoredPeer peer;
  // The same id as in the request below, so that the session finds the chosen peer in the store.
  peer.peer_id = testing::ipad_peer_id;
  peer.name = "Studio iPad";
  ASSERT_TRUE(trust->save_peer(peer));
  transport::EventChannel events = transport::make_event_channel();
  auto selection = channels::watch<DeviceSelection>(std::nullopt);
  // Values are matched by position, so their order has to follow the type's. The radio is the real
  // simulated one, and the time is the virtual clock, which this test never advances.
  WorkerContext context{events.sink,
                        selection.second,
                        [] {},
                        retire.second,
                        channels::broadcast<BluetoothPairingAction>(pairing_action_capacity).first,
                        std::make_shared<transport::OverlayPublisher>(),
                        nullptr,
                        false,
                        radio,
                        virtual_time};
  auto authenticator = std::make_shared<PreparedAuthenticator>(ipad.receiver);
  auto session = make_bluetooth_gatt_session(authenticator, trust);
  GattSessionRequest request{ipad_address, 1, "Studio iPad", "ble:A1B2C3D4E5F6", testing::ipad_peer_id, {}};
  std::vector<TransportEvent> seen;
  // Collects what is queued without waiting, so it is called inside the conditions of run_until,
  // which keep the io context going between tries.
  auto take_events = [&] {
    while (auto event = events.receiver.try_recv())
      seen.push_back(std::move(*event));
  };
  // What the peripheral printed, kept until asked for: a command's answer may come after lines the test still needs.
  std::deque<std::string> heard;
  // Unlike expect_line this keeps what it passes over. It searches the kept lines from the oldest
  // on and reads a new one when they run out, so a write line printed ahead of a command's ok is
  // still there for next_write.
  auto line_with = [&](std::string_view prefix) -> std::string {
    for (std::size_t i = 0;; ++i) {
      if (i == heard.size()) {
        auto line = peripheral.process.read_stdout_line(10s);
        if (!line || !*line) {
          ADD_FAILURE() << "the peripheral never said " << prefix;
          return {};
        }
        heard.push_back(**line);
      }
      if (heard[i].starts_with(prefix)) {
        std::string found = heard[i];
        // Just the line found is removed. Asking for the same prefix again therefore gives the
        // next such line in the order printed.
        heard.erase(heard.begin() + static_cast<std::ptrdiff_t>(i));
        return found;
      }
    }
  };
  auto next_write = [&] {
    const std::string prefix = "write control without-response ";
    const std::string line = line_with(prefix);
    // After a failed wait the line is empty, and substr would throw on a start past the end. The
    // minimum makes that start 0, and the test goes on to fail by its expectations.
    auto value = hex_decode(std::string_view(line).substr(std::min(line.size(), prefix.size())));
    EXPECT_TRUE(value);
    return ipad.open(value ? *value : testing::Bytes{});
  };
  // Goes through line_with for the answer instead of the fixture's command, which would throw away
  // lines that the test has yet to look at.
  auto notify = [&](const testing::Bytes& value) {
    const std::string line = "notify event " + hex_encode(value);
    ASSERT_TRUE(peripheral.process.write_stdin(line + "\n"));
    EXPECT_EQ(line_with("ok "), "ok " + line);
  };

  // The session runs through the rest of the test, and its result stays empty until the altered
  // frame ends it.
  auto result = spawn(io, session->run(request, context));
  ASSERT_TRUE(run_until(io, [&] { return authenticator->attempts == 1; }));
  // The space at the end of the prefix keeps out the lines about descriptor lookups, which start
  // with descriptors, so just the four writes are compared.
  for (std::string_view line :
       {"descriptor event 0000", "descriptor control 0000", "descriptor event 0100", "descriptor control 0100"})
    EXPECT_EQ(line_with("descriptor "), line);

  // The session reports itself connected after the Hello, not after authentication alone. The
  // surface size below comes from this payload.
  notify(ipad.notification(ControlKind::Hello, testing::hello_payload()));
  ASSERT_TRUE(run_until(io, [&] {
    take_events();
    return seen.size() == 3;
  }));
  EXPECT_EQ(seen, (std::vector<TransportEvent>{TransportEvent{TransportEvent::Surface{2732, 2048}},
                                               TransportEvent{TransportEvent::AuthenticatedPeer{testing::ipad_peer_id}},
                                               TransportEvent{TransportEvent::Connected{"Studio iPad"}}}));
  // The first ping and the credit request, in whichever order the loop took them.
  std::vector<InnerMessage> first{next_write(), next_write()};
  // The two writes may come in either order, so they are sorted by payload length: the 8 zero
  // bytes go before the 9 bytes of the credit request.
  std::sort(first.begin(), first.end(),
            [](const auto& a, const auto& b) { return a.payload.size() < b.payload.size(); });
  // Both messages have the kind Ping, so the payload is what tells the credit request from a real
  // ping.
  EXPECT_EQ(first, (std::vector<InnerMessage>{
                       {ControlKind::Ping, testing::Bytes(8, 0)},
                       {ControlKind::Ping, testing::Bytes{'T', 'S', 'C', 'r', 'e', 'd', 'i', 't', 0x0A}}}));

  seen.clear();
  // Two pen records travel in one sealed frame and have to come out as two events in their order,
  // which the ticks 1 and 2 show.
  notify(ipad.notification(ControlKind::Events, testing::joined({testing::pen_record(0.25f, 0.5f, 1),
                                                                 testing::pen_record(0.5f, 0.75f, 2)})));
  ASSERT_TRUE(run_until(io, [&] {
    take_events();
    return seen.size() == 2;
  }));
  EXPECT_EQ(std::get<TransportEvent::Pen>(seen[0].variant).event.tick, 1u);
  EXPECT_EQ(std::get<TransportEvent::Pen>(seen[1].variant).event.tick, 2u);
  // The next write after the two start-up messages, so nothing else was sent in between.
  EXPECT_EQ(next_write(), (InnerMessage{ControlKind::EventAck, {0x01}}));

  // One flipped bit: the frame is refused, the session ends, and none of its records arrive.
  seen.clear();
  testing::Bytes altered = ipad.notification(ControlKind::Events, testing::pen_record(0.1f, 0.1f, 3));
  // Flips the lowest bit of the last byte after sealing, so the iPad's end made a valid frame and
  // the change happened on the way.
  altered.back() ^= 0x01;
  notify(altered);
  ASSERT_TRUE(run_until(io, [&] { return result->has_value(); }));
  ASSERT_FALSE(**result);
  EXPECT_EQ((*result)->error().message(), "secure Bluetooth link: authentication failed");
  take_events();
  // The frame held a well-formed pen record with tick 3. It must not reach the events even though
  // the session has already ended.
  EXPECT_TRUE(seen.empty());
  // An ending by error still switches both notifications off, the event characteristic first.
  EXPECT_EQ(line_with("descriptor "), "descriptor event 0000");
  EXPECT_EQ(line_with("descriptor "), "descriptor control 0000");
}

TEST_F(SimulatedRadio, TheRadioFindsAPeripheralThatCameBack) {
  Gatt first = open_gatt();
  ASSERT_TRUE(first.device);
  command("drop");
  // The request on the old device fails after the drop. The device object is not revived; coming
  // back means opening a new one.
  auto lost = services(*first.device);
  ASSERT_FALSE(lost);
  // Neither the peripheral process nor the radio object was restarted, so the same radio has to
  // set up a new link by itself.
  Gatt second = open_gatt();
  ASSERT_TRUE(second.device);
  EXPECT_EQ(second.device->connection_status(), platform::BluetoothConnectionStatus::connected);
}

TEST_F(SimulatedRadio, AScanHearsTheIPadUntilTheRadioStopsIt) {
  // Declared ahead of the watcher because its handlers hold references to both mailboxes, which
  // therefore outlive it.
  Mailbox<platform::AdvertisementSighting> sightings;
  Mailbox<std::uint32_t> stops;
  auto watcher =
      radio->create_watcher({[&](platform::AdvertisementSighting sighting) { sightings.put(std::move(sighting)); },
                             [&](platform::RadioError error) { stops.put(error.code); }});
  ASSERT_TRUE(watcher);
  ASSERT_TRUE((*watcher)->start());
  EXPECT_EQ((*watcher)->status(), platform::WatcherStatus::started);
  // Waits for the first sighting, which comes through the watcher's handler and not through the io
  // context.
  auto heard = sightings.take();
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->address, ipad_address);
  // The app's compact name: its peer prefix and its model, iPad8,11 unless told otherwise.
  auto compact = decode_compact_peer(heard->local_name);
  ASSERT_TRUE(compact) << heard->local_name;
  EXPECT_EQ(compact->model_major, 8);
  EXPECT_EQ(compact->model_minor, 11);
  EXPECT_EQ(heard->rssi, std::optional<std::int16_t>(-48));
  EXPECT_EQ(heard->service_uuids, std::vector<BluetoothUuid>{service_uuid});
  command("watcher-stop");
  // The end of the scan is reported through the second handler with a code, and the status reads
  // aborted, since nobody called stop on the watcher.
  EXPECT_EQ(stops.take(), std::optional<std::uint32_t>(platform::radio_unavailable_code));
  EXPECT_EQ((*watcher)->status(), platform::WatcherStatus::aborted);
}

TEST_F(SimulatedRadio, TheWorkerScansBacksOffWhenTheScanStopsAndEndsOnStop) {
  tessaline::testing::LogCapture log;
  // The worker's pauses run on this clock, so the back-off can be checked to the second without
  // waiting for it.
  auto virtual_time = std::make_shared<testing::VirtualWorkerTime>();
  auto trust = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  BluetoothTransport transport(radio, bluetooth_worker({trust, testing::failing_session("no session here")}),
                               virtual_time);
  auto events = transport::make_event_channel();
  transport.set_event_sink(events.sink);
  auto started = spawn(io, transport.start());
  ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
  ASSERT_TRUE(**started);
  expect_line("scan started");
  command("watcher-stop");
  // Virtual time starts at SteadyTime{}, so an alarm at 1 s is a first pause of one second.
  // Waiting for it also makes sure that the worker has dealt with the stopped scan.
  ASSERT_TRUE(virtual_time->wait_for_alarm_at(SteadyTime{} + 1s)); // backing off
  std::vector<transport::TransportEvent::State> states;
  const auto take_states = [&] {
    while (auto event = events.receiver.try_recv())
      if (auto* state = std::get_if<transport::TransportEvent::State>(&event->variant))
        states.push_back(*state);
  };
  take_states();
  EXPECT_EQ(states, (std::vector<transport::TransportEvent::State>{
                        {transport::LinkState::Ready, ""},
                        {transport::LinkState::Problem,
                         "Bluetooth discovery stopped unexpectedly; check that Bluetooth is enabled"}}));
  // The peripheral goes away for good: the next round finds no radio, and stop still ends the worker.
  peripheral.process.close_stdin();
  // Waits for the process to be gone before time moves on; otherwise the next round could still
  // find it.
  ASSERT_TRUE(peripheral.process.wait(10s));
  // Ends the first pause. The next alarm is at 3 s: one second has passed and the second pause
  // takes two, so the back-off has doubled.
  virtual_time->advance(1s);
  ASSERT_TRUE(virtual_time->wait_for_alarm_at(SteadyTime{} + 3s));
  // The worker is asleep until 3 s and the clock is not moved again, so it has to be the stop that
  // wakes it.
  auto stopped = spawn(io, transport.stop());
  ASSERT_TRUE(run_until(io, [&] { return *stopped; }));
  states.clear();
  take_states();
  // The next round fails for want of the peripheral: as a radio that is off once the link is known to be lost,
  // or as that lost link when the scan's request reached the socket first.
  ASSERT_EQ(states.size(), 3u);
  // The problem of the first round is told once more before the second round adds its own.
  EXPECT_EQ(states[0], (State{transport::LinkState::Problem,
                              "Bluetooth discovery stopped unexpectedly; check that Bluetooth is enabled"}));
  EXPECT_EQ(states[1].state, transport::LinkState::Problem);
  EXPECT_TRUE(states[1].text == radio_off_text ||
              states[1].text.starts_with("Windows Bluetooth API: The device is not connected."))
      << states[1].text;
  // A stop ends in Idle with no text, even when it comes during a back-off after a failure.
  EXPECT_EQ(states[2], (State{transport::LinkState::Idle, ""}));
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info [bluetooth] active scan requested, status=Started"),
            lines.end());
}

// The whole discovery path on real time: the simulated iPad advertises as the app does, the worker lists it under
// its stable identity and its model's name, follows it when it renames itself, advertises twice or vanishes, and
// opens a session when it asks for this receiver.
class AdvertisingIpad : public ::testing::Test {
protected:
  // The device id of the system in lower case behind the prefix ble-id:, as opposed to the ble:
  // keys, which are made from the address.
  static constexpr std::string_view stable_key = "ble-id:bluetoothle#bluetoothle00:00:00:00:00:00-a1:b2:c3:d4:e5:f6";
  // Handed to the peripheral in base64 as its device id, and expected again in the session request
  // after a wake.
  const protocol::PeerId peer_id{0x5E, 0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The first four bytes, c0ffee42, are what a wake has to name to be meant for this receiver.
  const protocol::LocalId receiver_id{0xC0, 0xFF, 0xEE, 0x42, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

  tessaline::testing::ScratchFolder scratch;
  tessaline::testing::ListeningProgram peripheral = tessaline::testing::start_listening_program(
      "ipad-sim", {"--ble", "--listen", "unix:" + (scratch.path() / "radio.sock").string(), "--device-id",
                   base64_encode(peer_id), "--model", "iPad13,4"});
  tessaline::testing::ScopedEnvironment radio_path{"TESSALINE_BLE_SIM", peripheral.unix_path};
  asio::io_context io;
  std::shared_ptr<protocol::MemoryTrustStore> trust = std::make_shared<protocol::MemoryTrustStore>(receiver_id);
  std::shared_ptr<testing::StandInSession> session = testing::failing_session("the stand-in session ends");
  // Opens the radio, so it must stay below radio_path; the worker takes the trust store and the
  // session, so those come first as well. No clock is given, and the tests run in real time.
  BluetoothTransport transport{platform::open_bluetooth_radio(), bluetooth_worker({trust, session})};
  transport::EventChannel events = transport::make_event_channel();

  // The sink is set before the start, so that the first events already have somewhere to go.
  void SetUp() override {
    transport.set_event_sink(events.sink);
    auto started = spawn(io, transport.start());
    ASSERT_TRUE(run_until(io, [&] { return started->has_value(); }));
    ASSERT_TRUE(**started);
  }
  void TearDown() override { stop(); }

  // Also called by a test that wants to look at the last events. TearDown then stops a second
  // time, so stopping a stopped transport has to end as well.
  void stop() {
    auto stopped = spawn(io, transport.stop());
    ASSERT_TRUE(run_until(io, [&] { return *stopped; }));
  }

  // Needs the exact echo, inner and trailing spaces included, and gives up at once when the
  // peripheral answers with an error instead of waiting for the time limit.
  void command(const std::string& line) {
    ASSERT_TRUE(peripheral.process.write_stdin(line + "\n"));
    for (;;) {
      auto reply = peripheral.process.read_stdout_line(10s);
      ASSERT_TRUE(reply && *reply) << "no answer to " << line;
      if (**reply == "ok " + line)
        return;
      ASSERT_FALSE((*reply)->starts_with("error ")) << **reply;
    }
  }

  // Spawns one receive and drives the io context until it ends. Because it consumes events,
  // whatever a caller skips is gone for the checks that follow.
  std::optional<transport::TransportEvent> next_event() {
    auto event = spawn(io, events.receiver.recv());
    if (!run_until(io, [&] { return event->has_value(); }))
      return std::nullopt;
    return **event;
  }

  // The device lists until one satisfies `wanted`; nullopt when none did within 40 lists (20 s).
  template <typename Wanted> std::optional<transport::TransportEvent::DeviceList> list_where(Wanted wanted) {
    // Device lists alone are counted; state changes and other events pass by without using up the
    // limit.
    for (int lists = 0; lists < 40;) {
      auto event = next_event();
      if (!event)
        return std::nullopt;
      if (auto* list = std::get_if<transport::TransportEvent::DeviceList>(&event->variant)) {
        ++lists;
        if (wanted(*list))
          return *list;
      }
    }
    return std::nullopt;
  }
};

TEST_F(AdvertisingIpad, IsListedRenamedDoubledAndLostAsItAdvertises) {
  using Device = transport::TransportEvent::BluetoothDevice;
  auto listed = list_where([](const auto& list) { return list.devices.size() == 1; });
  ASSERT_TRUE(listed);
  // The name comes from the model given on the command line, iPad13,4, and not from the advertised
  // local name.
  EXPECT_EQ(listed->devices[0], (Device{std::string(stable_key), "11-inch iPad Pro (M1)", false, -48}));

  command("advertise twice");
  auto doubled = list_where([](const auto& list) { return list.devices.size() == 2; });
  ASSERT_TRUE(doubled);
  // The second one cannot be opened: it keeps its address key.
  EXPECT_EQ(doubled->devices[0].key, stable_key);
  // The second advertiser uses the next address, ...E5F7 after ...E5F6, and shares the model, so
  // the two entries differ in their keys alone.
  EXPECT_EQ(doubled->devices[1], (Device{"ble:A1B2C3D4E5F7", "11-inch iPad Pro (M1)", false, -48}));

  command("advertise once");
  // The spaces around the name are part of the command and have to be gone from the list.
  command("rename   Ana's iPad ");
  auto renamed =
      list_where([](const auto& list) { return list.devices.size() == 1 && list.devices[0].name == "Ana's iPad"; });
  ASSERT_TRUE(renamed);
  // A name that merely repeats the product's own is not shown. The list falls back to a plain
  // iPad, not to the model's name.
  command("rename tessaline ipad");
  ASSERT_TRUE(list_where([](const auto& list) { return list.devices.size() == 1 && list.devices[0].name == "iPad"; }));

  command("advertise off");
  ASSERT_TRUE(list_where([](const auto& list) { return list.devices.empty(); }));
  // Being listed, renamed or lost opens no session by itself.
  EXPECT_EQ(session->requests.size(), 0u);
}

TEST_F(AdvertisingIpad, ADirectedWakeForThisReceiverOpensASessionForItsPeer) {
  // The advertiser has to be a known peer here; it is saved before the wake so that the worker
  // finds it when the wake is heard.
  protocol::StoredPeer stored;
  stored.peer_id = peer_id;
  stored.name = "Studio";
  ASSERT_TRUE(trust->save_peer(stored));
  // Another receiver is not woken.
  command("wake 01020304 5");
  // A list with the device in it has come since the command, which gives the worker a chance to
  // react before the count is checked.
  ASSERT_TRUE(list_where([](const auto& list) { return list.devices.size() == 1; }));
  EXPECT_EQ(session->requests.size(), 0u);

  // Spells the first four bytes of receiver_id in hex, so the line is wake c0ffee42 6.
  command("wake " + hex_encode(std::span(receiver_id).first(4)) + " 6");
  auto request = session->requests.take();
  ASSERT_TRUE(request);
  // The name is the one shown in the list, not the stored Studio, while the peer id is the full 16
  // bytes. The last field is the counter of the wake.
  EXPECT_EQ(*request, (GattSessionRequest{0xA1B2C3D4E5F6, 1, "11-inch iPad Pro (M1)", std::string(stable_key), peer_id,
                                          std::uint8_t{6}}));
  // The same counter heard again after the failed session does not wake it twice: four lists, two seconds.
  for (int list = 0; list < 4; ++list)
    ASSERT_TRUE(list_where([](const auto& list) { return list.devices.size() == 1; }));
  // The request taken above has left the mailbox, so any entry now would be a second wake.
  EXPECT_EQ(session->requests.size(), 0u);

  stop();
  std::vector<transport::TransportEvent> last;
  while (auto event = events.receiver.try_recv())
    last.push_back(std::move(*event));
  // Makes the index size() - 2 below valid.
  ASSERT_GE(last.size(), 2u);
  // The stop first empties the list and then reports Idle, so a view that follows the events does
  // not keep showing a device.
  EXPECT_EQ(last[last.size() - 2], transport::TransportEvent{transport::TransportEvent::DeviceList{}});
  EXPECT_EQ(last.back(), (transport::TransportEvent{transport::TransportEvent::State{transport::LinkState::Idle, ""}}));
}

} // namespace
} // namespace tessaline::ble
