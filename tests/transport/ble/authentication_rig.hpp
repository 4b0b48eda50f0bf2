/*
 * Drives one Bluetooth authentication by hand, so that a test decides when each write succeeds,
 * each notification arrives and each user action is taken. A test starts the session, which runs
 * until it waits, then passes messages between it and an iPad double through the helpers. The
 * session's writes are collected in the control characteristic and its answers go in through
 * channels. Each helper that feeds something in also runs the io context, so the session has
 * reacted when the helper returns. All of it runs on one context with the worker's virtual time.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "support/crypto/random_source.hpp"
#include "tests/support/scratch_environment.hpp"
#include "tests/transport/ble/drive.hpp"
#include "tests/transport/ble/fake_radio.hpp"
#include "tests/transport/ble/worker_channels.hpp"
#include "tests/transport/protocol/ipad_pairing_double.hpp"
#include "transport/ble/session_authenticator.hpp"
#include "transport/protocol/memory_trust_store.hpp"

namespace tessaline::ble::testing {

// A trust store that counts what was written to it, over the one kept for the run.
class CountingTrustStore final : public protocol::TrustStore {
public:
  explicit CountingTrustStore(const protocol::LocalId& local_id) : inner_(local_id) {}
  // Counts attempts, not successes: the number goes up before the inner store is called. Reads
  // leave it alone, so a test can show that a session stored nothing.
  int writes = 0;

  Result<std::optional<protocol::UsbIdentity>> usb_identity(std::string_view key) override {
    return inner_.usb_identity(key);
  }
  Result<void> remember_usb_identity(std::string_view key, const protocol::UsbIdentity& identity) override {
    ++writes;
    return inner_.remember_usb_identity(key, identity);
  }
  Result<std::optional<protocol::UsbHold>> usb_hold() override { return inner_.usb_hold(); }
  Result<void> set_usb_hold(const std::optional<protocol::UsbHold>& hold) override {
    ++writes;
    return inner_.set_usb_hold(hold);
  }
  Result<protocol::LocalId> local_id() override { return inner_.local_id(); }
  Result<std::optional<protocol::SigningSeed>> signing_seed() override { return inner_.signing_seed(); }
  Result<std::optional<protocol::StoredPeer>> peer(const protocol::PeerId& id) override { return inner_.peer(id); }
  Result<std::vector<protocol::StoredPeer>> peers() override { return inner_.peers(); }
  Result<void> save_peer(const protocol::StoredPeer& peer) override {
    ++writes;
    return inner_.save_peer(peer);
  }
  Result<void> replace_peer(const protocol::StoredPeer& peer,
                            const std::optional<protocol::StoredPeer>& expected) override {
    ++writes;
    return inner_.replace_peer(peer, expected);
  }
  Result<void> remove_peer(const protocol::PeerId& id) override {
    ++writes;
    return inner_.remove_peer(id);
  }

private:
  protocol::MemoryTrustStore inner_;
};

// The last part is the address 0xA1B2C3D4E5F6 of the request below, written with colons. The link
// and the request both carry this text, so they name the same device.
inline constexpr std::string_view link_identity = "ble-id:bluetoothle#bluetoothle00:00:00:00:00:00-a1:b2:c3:d4:e5:f6";

// One session's link, receivers, worker context and trust store, driven by hand in virtual time; the iPad's side of
// the exchange is the double written from docs/protocol.md.
struct AuthenticationRig : ::testing::Test, WorkerChannels {
  const protocol::LocalId receiver_id{0xC0, 0xFF, 0xEE, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const protocol::PeerId ipad_id{0x5E, 0x11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

  // Declared ahead of the context and the authenticator because members are built in this order,
  // so the computer name is already set when they are made.
  tessaline::testing::ScopedEnvironment computer_name{"COMPUTERNAME", "STUDIO-PC"};
  asio::io_context io;
  // The WorkerChannels base is complete before any member is built, so its channels already exist
  // here.
  WorkerContext context = context_with();

  // The link gets this same object in the constructor, so what the session writes through the link
  // can be read here.
  std::shared_ptr<FakeCharacteristic> control = std::make_shared<FakeCharacteristic>();
  GattLink link;
  std::pair<channels::Sender<std::vector<std::uint8_t>>, channels::Receiver<std::vector<std::uint8_t>>> input =
      channels::bounded<std::vector<std::uint8_t>>(event_input_capacity);
  std::pair<ControlSender, channels::Receiver<ControlInput>> control_channel = channels::unbounded<ControlInput>();
  GattSessionRequest request{0xA1B2C3D4E5F6, 1, "iPad", std::string(link_identity), std::nullopt, std::nullopt};
  std::shared_ptr<CountingTrustStore> trust = std::make_shared<CountingTrustStore>(receiver_id);
  // The fixed seed gives the same random bytes in each run. It must stay above the authenticator,
  // which is built from it.
  crypto::DeterministicRandomSource random{7};
  BluetoothSessionAuthenticator authenticator{random};
  // The position in control->writes of the first write not yet answered. It must go back to zero
  // whenever that list is cleared.
  std::size_t writes_answered = 0;
  // Holds an empty optional while the session is still running, so a test can tell waiting from
  // finished.
  std::shared_ptr<std::optional<TransportResult<AuthenticatedSession>>> last_result;

  AuthenticationRig() {
    link.control.characteristic = control;
    link.peer_identity = std::string(link_identity);
  }

  void TearDown() override {
    // Whatever still waits ends with the stop, so no task outlives the test.
    retire.first.send(time->now());
    run_ready(io);
  }

  SessionAuthenticationInput input_for(std::optional<protocol::StoredPeer> saved) {
    return SessionAuthenticationInput{
        link, {input.second, control_channel.second}, request, context, trust, std::move(saved)};
  }

  // Without a saved peer the session goes through a first pairing. It runs up to the first point
  // where it needs something from the test, such as the completion of a write.
  std::shared_ptr<std::optional<TransportResult<AuthenticatedSession>>>
  start(std::optional<protocol::StoredPeer> saved = std::nullopt) {
    last_result = spawn(io, authenticator.authenticate(input_for(std::move(saved))));
    run_ready(io);
    return last_result;
  }

  // Lets every control write the session started so far succeed; returns the newest one's value.
  std::vector<std::uint8_t> answer_writes() {
    run_ready(io);
    std::vector<std::uint8_t> last;
    // The size is read again on each round, because completing one write can make the session
    // start the next, and that one is to be answered too.
    for (; writes_answered < control->writes.size(); ++writes_answered) {
      auto& write = control->writes[writes_answered];
      EXPECT_EQ(write.option, platform::GattWriteOption::with_response);
      write.operation->complete(platform::GattWriteResult{});
      // The value is copied before the context runs, since the session may then add a write, and
      // the growing list can leave the reference pointing at freed memory.
      last = write.value;
      run_ready(io);
    }
    return last;
  }

  // The first byte of a control value is the message kind and the rest is its payload. If nothing
  // new was written, the result is a default message, which the kind checks of the callers are
  // there to catch.
  protocol::test::WireMessage written_message() {
    auto value = answer_writes();
    if (value.empty())
      return {};
    return {value[0], protocol::test::Bytes(value.begin() + 1, value.end())};
  }

  void notify_control(std::vector<std::uint8_t> value) {
    control_channel.first.try_send(ControlInput{ControlInput::Value{std::move(value)}});
    run_ready(io);
  }
  // Builds the value that written_message takes apart, with the kind first and the payload after
  // it.
  void send_message(const protocol::test::WireMessage& message) {
    std::vector<std::uint8_t> value{message.kind};
    value.insert(value.end(), message.payload.begin(), message.payload.end());
    notify_control(std::move(value));
  }
  void notify_event(std::vector<std::uint8_t> value) {
    input.first.try_send(std::move(value));
    run_ready(io);
  }
  // Takes a finished ControlInput, so a test can also post notices that carry no value.
  void post_control(ControlInput notice) {
    control_channel.first.try_send(std::move(notice));
    run_ready(io);
  }
  void act(BluetoothPairingAction action) {
    actions.send(std::move(action));
    run_ready(io);
  }

  // Taking the events empties the channel, so a later call returns just those sent since.
  std::vector<transport::TransportEvent> take_events() {
    std::vector<transport::TransportEvent> out;
    while (auto event = events.receiver.try_recv())
      out.push_back(std::move(*event));
    return out;
  }

  // The iPad answers the request the session wrote; its response reaches the session.
  void ipad_answers_request(protocol::test::IpadPairingDouble& ipad) {
    auto request_message = written_message();
    // A failed ASSERT leaves only this helper and not the test that called it. The test goes on
    // with no response sent, so look at the first failure reported.
    ASSERT_EQ(request_message.kind, 8);
    auto response = ipad.answer_request(request_message);
    ASSERT_TRUE(response) << response.error().message;
    send_message(*response);
  }

  void ipad_answers_confirm(protocol::test::IpadPairingDouble& ipad) {
    auto confirm = written_message();
    ASSERT_EQ(confirm.kind, 10);
    auto ack = ipad.answer_confirm(confirm);
    ASSERT_TRUE(ack) << ack.error().message;
    send_message(*ack);
  }

  // A first pairing with `ipad` as far as the user's confirmation of the code shown: the confirm the session then
  // writes has gone out, and the iPad's acknowledgement is still to come.
  std::shared_ptr<std::optional<TransportResult<AuthenticatedSession>>>
  start_confirmed(protocol::test::IpadPairingDouble& ipad) {
    auto result = start();
    ipad_answers_request(ipad);
    // The pairing prompt must be the second event so far, and its attempt id is needed to confirm
    // that very attempt. The events before it are used up here too, so the test sees only later
    // ones.
    const auto attempt = std::get<transport::TransportEvent::PairingPrompt>(take_events()[1].variant).attempt_id;
    act(BluetoothPairingAction{BluetoothPairingAction::Confirm{attempt}});
    // This takes the confirm message and drops its value, so ipad_answers_confirm finds no confirm
    // to answer after this call.
    answer_writes();
    return result;
  }

  // The iPad has no secret yet, unlike the one from trusting_ipad, so it suits a first pairing.
  protocol::test::IpadPairingDouble new_ipad() {
    return protocol::test::IpadPairingDouble({ipad_id, "Studio iPad", std::nullopt, 3});
  }

  // An empty endpoint makes a peer that was stored without one. The secret is fixed, so the saved
  // peer and the iPad made from it by trusting_ipad agree.
  protocol::StoredPeer saved_peer(std::optional<std::string> endpoint) const {
    protocol::StoredPeer peer;
    peer.peer_id = ipad_id;
    peer.name = "Studio iPad";
    peer.secret.fill(0x42);
    peer.endpoint = std::move(endpoint);
    return peer;
  }

  // A case of a loop over cases starts anew: no control write seen yet and `saved` stored, that store not counted.
  void next_case_with(const protocol::StoredPeer& saved) {
    // The index and the list are reset together. With 3 writes answered and the list emptied, a
    // new first write would be skipped, because 3 is not below 1.
    writes_answered = 0;
    control->writes.clear();
    ASSERT_TRUE(trust->save_peer(saved));
    // Storing the peer has just raised the count to at least one, so the reset has to come after
    // it.
    trust->writes = 0;
  }

  protocol::test::IpadPairingDouble trusting_ipad(const protocol::StoredPeer& peer) {
    return protocol::test::IpadPairingDouble({peer.peer_id, "Studio iPad", peer.secret, 5});
  }
};

// A success gives a text of its own, so comparing the result with an expected error fails readably
// and does not touch an error that is not there.
inline std::string error_text(const TransportResult<AuthenticatedSession>& result) {
  return result ? std::string("(succeeded)") : result.error().message();
}

} // namespace tessaline::ble::testing
