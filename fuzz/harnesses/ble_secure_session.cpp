// What an authenticated iPad sends on the event characteristic, through the secure session's handling of every
// frame kind: each message of the input is one inner message (its first byte the kind, the rest the payload),
// sealed in order with the iPad's direction of the session, except that a message whose first byte is 0xFF goes
// out as a plain characteristic value (the rest). The session's writes succeed at once and are dropped; its events
// are taken as the coordinator would. The session must end once the input is used up.
#include <array>
#include <memory>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "fuzz/support/fuzz_input.hpp"
#include "transport/ble/secure_session.hpp"
#include "transport/core/overlay.hpp"
#include "transport/protocol/memory_trust_store.hpp"

namespace {

using namespace tessaline;

class AnsweredWrite final : public platform::RadioOperation<platform::GattWriteResult> {
public:
  platform::RadioResult<void>
  set_completed(std::function<void(platform::RadioResult<platform::GattWriteResult>)> done) override {
    done(platform::GattWriteResult{});
    return {};
  }
  platform::RadioResult<void> cancel() override { return {}; }
};

// The iPad's control characteristic: every write is taken.
class TakingControl final : public platform::GattCharacteristic {
public:
  platform::BluetoothUuid uuid() const override { return ble::control_characteristic_uuid; }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattListResult<platform::GattDescriptor>>>
  descriptors_for_uuid(platform::BluetoothUuid) override {
    return std::unexpected(platform::RadioError{platform::radio_illegal_call_code, "not here"});
  }
  platform::RadioResult<platform::RadioOperationPtr<platform::GattWriteResult>>
  write_value(std::span<const std::uint8_t>, platform::GattWriteOption) override {
    return std::make_unique<AnsweredWrite>();
  }
  platform::RadioResult<platform::EventToken>
  add_value_changed(std::function<void(platform::RadioResult<std::vector<std::uint8_t>>)>) override {
    return 1;
  }
  platform::RadioResult<void> remove_value_changed(platform::EventToken) override { return {}; }
};

asio::awaitable<void> take_events(channels::Receiver<transport::TransportEvent>& events) {
  for (;;) {
    auto event = co_await events.recv();
    if (!event)
      co_return;
  }
}

asio::awaitable<void> run_session(ble::SecureSessionInput input, asio::io_context& io, bool& ended) {
  (void)co_await ble::run_secure_session(input);
  ended = true;
  io.stop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = fuzz::silence_logs();
  (void)quiet;
  std::array<std::uint8_t, 64> keys{};
  keys.fill(0x42);
  const protocol::PeerId peer_id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ble::AuthenticatedSession authenticated{protocol::make_secure_session(keys, peer_id), {}};
  protocol::SecureDirection ipad = authenticated.channel.incoming;

  const auto messages = fuzz::split_messages({data, size});
  auto [input_sender, input] = channels::bounded<std::vector<std::uint8_t>>(messages.size() + 1);
  for (const fuzz::Bytes message : messages) {
    if (message.empty())
      continue;
    std::vector<std::uint8_t> value;
    if (message[0] == 0xFF) {
      value.assign(message.begin() + 1, message.end());
    } else {
      auto sealed = protocol::seal_secure_frame(ipad, message[0], message.subspan(1));
      if (!sealed)
        continue;
      value.push_back(static_cast<std::uint8_t>(protocol::ControlKind::Secure));
      value.insert(value.end(), sealed->begin(), sealed->end());
    }
    input_sender.try_send(std::move(value));
  }
  { auto used_up = std::move(input_sender); } // the queue closes once the session has read it all

  asio::io_context io;
  auto [control_sender, control] = channels::unbounded<ble::ControlInput>();
  auto events = transport::make_event_channel();
  auto retire = channels::watch<ble::RetireDeadline>(std::nullopt);
  auto selection = channels::watch<ble::DeviceSelection>(std::nullopt);
  auto pairing = channels::broadcast<ble::BluetoothPairingAction>(ble::pairing_action_capacity);
  auto trust = std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{});
  protocol::StoredPeer peer;
  peer.peer_id = peer_id;
  peer.name = "fuzzed iPad";
  (void)trust->save_peer(peer);
  ble::WorkerContext context{events.sink,   selection.second,
                             [] {},         retire.second,
                             pairing.first, std::make_shared<transport::OverlayPublisher>(),
                             nullptr,       false,
                             nullptr,       ble::steady_worker_time()};
  ble::GattLink link;
  link.control.characteristic = std::make_shared<TakingControl>();
  const ble::GattSessionRequest request{0xA1B2C3D4E5F6, 1, "fuzzed iPad", "ble-id:fuzz", peer_id, 3};

  bool ended = false;
  asio::co_spawn(io,
                 run_session(ble::SecureSessionInput{authenticated, link, ble::SessionReceivers{input, control},
                                                     request, context, trust},
                             io, ended),
                 asio::detached);
  asio::co_spawn(io, take_events(events.receiver), asio::detached);
  io.run();
  fuzz::require(ended, "the session ends once its input is used up");
  return 0;
}
