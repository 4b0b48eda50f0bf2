// Bluetooth session authentication against whatever the iPad sends: each message is one thing that happens while a
// session authenticates (its first byte says what, the rest is its content): a control notification, an event
// notification, the link lost, a read problem, the user's confirm or cancel of the attempt shown (or of another), time
// passing, or an honest iPad answering the last request or confirm. It runs once as a first pairing and once as a
// manual resumption. Nothing may be stored unless authentication succeeded, and a stop always ends it.
#include <memory>
#include <optional>

#include "support/coroutine_frames.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "fuzz/support/fuzz_input.hpp"
#include "tests/transport/ble/fake_radio.hpp"
#include "tests/transport/ble/worker_channels.hpp"
#include "tests/transport/protocol/ipad_pairing_double.hpp"
#include "transport/ble/session_authenticator.hpp"
#include "transport/protocol/memory_trust_store.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::ble;

// Shared by the iPad double in both runs and by the saved peer of the second, so the stored record
// and the answering iPad carry one identity.
const protocol::PeerId ipad_id = {0x49, 0x50, 0x41, 0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Holds one authentication attempt with its own clock, channels, trust store and fake
// characteristic. `play` starts the coroutine and feeds it messages, calling `settle` after each
// so the session reacts before the next arrives. `random` is declared before `authenticator`
// because members are initialised in declaration order.
struct Run : testing::WorkerChannels {
  asio::io_context io;
  WorkerContext context = context_with();
  std::shared_ptr<testing::FakeCharacteristic> control = std::make_shared<testing::FakeCharacteristic>();
  GattLink link;
  std::pair<channels::Sender<std::vector<std::uint8_t>>, channels::Receiver<std::vector<std::uint8_t>>> input =
      channels::bounded<std::vector<std::uint8_t>>(event_input_capacity);
  std::pair<ControlSender, channels::Receiver<ControlInput>> notices = channels::unbounded<ControlInput>();
  GattSessionRequest request{};
  std::shared_ptr<protocol::MemoryTrustStore> trust =
      std::make_shared<protocol::MemoryTrustStore>(protocol::LocalId{0x52, 0x45, 0x43, 0x56});
  crypto::DeterministicRandomSource random{11};
  BluetoothSessionAuthenticator authenticator{random};
  std::optional<TransportResult<AuthenticatedSession>> result;
  // Index of the first write not yet completed. It outlives each `settle` call, so no write
  // operation is completed twice.
  std::size_t answered = 0;
  std::string attempt;
  std::optional<protocol::test::WireMessage> last_written;

  // Lets the session run until it probably waits again. Completing a write can make the coroutine
  // ready, which only the next poll runs, hence several rounds: a write completed in round one
  // resumes the session in round two, where a further write may be completed in turn. The fixed
  // count keeps a busy session from looping here forever.
  void settle() {
    for (int round = 0; round < 4; ++round) {
      // A poll that runs out of work leaves the context stopped, and later polls would then return
      // without running anything.
      io.restart();
      io.poll();
      // Every write the session started succeeds.
      for (; answered < control->writes.size(); ++answered) {
        const auto& value = control->writes[answered].value;
        // The first byte is the message kind and the rest its payload. An empty value has no kind,
        // so it leaves the previous message in place.
        if (!value.empty())
          last_written = protocol::test::WireMessage{value[0], crypto::Bytes(value.begin() + 1, value.end())};
        control->writes[answered].operation->complete(platform::GattWriteResult{});
      }
      // Drains all waiting events but keeps only the newest prompt's id, which an empty confirm or
      // cancel message then uses.
      while (auto event = events.receiver.try_recv())
        if (auto* prompt = std::get_if<transport::TransportEvent::PairingPrompt>(&event->variant))
          attempt = prompt->attempt_id;
    }
  }

  void play(std::span<const fuzz::Bytes> messages, std::optional<protocol::StoredPeer> saved,
            protocol::test::IpadPairingDouble& ipad) {
    link.control.characteristic = control;
    link.peer_identity = "ble-id:fuzz";
    // Taken before the coroutine starts, so in the resumption it already includes the saved peer.
    const auto before = trust->peers();
    SessionAuthenticationInput given{link, {input.second, notices.second}, request, context, trust, std::move(saved)};
    asio::co_spawn(io, authenticator.authenticate(std::move(given)),
                   [this](std::exception_ptr thrown, TransportResult<AuthenticatedSession> outcome) {
                     fuzz::require(!thrown, "authentication never throws");
                     result = std::move(outcome);
                   });
    settle();
    for (const fuzz::Bytes message : messages) {
      // An empty message ends the sequence rather than being skipped; the stop below then follows
      // if there is no result.
      if (result || message.empty())
        break;
      const auto rest = message.subspan(1);
      // Any first byte maps to an action: 13 leaves remainder 4, a confirm. The honest answer owns
      // two of the nine remainders, so it comes up more often.
      switch (message[0] % 9) {
      case 0:
        notices.first.try_send(ControlInput{ControlInput::Value{{rest.begin(), rest.end()}}});
        break;
      case 1:
        input.first.try_send(std::vector<std::uint8_t>(rest.begin(), rest.end()));
        break;
      case 2:
        notices.first.try_send(ControlInput{ControlInput::Disconnected{}});
        break;
      case 3:
        notices.first.try_send(ControlInput{ControlInput::Problem{std::string(fuzz::text_of(rest))}});
        break;
      case 4:
        actions.send(BluetoothPairingAction{
            BluetoothPairingAction::Confirm{rest.empty() ? attempt : std::string(fuzz::text_of(rest))}});
        break;
      case 5:
        actions.send(BluetoothPairingAction{
            BluetoothPairingAction::Cancel{rest.empty() ? attempt : std::string(fuzz::text_of(rest))}});
        break;
      case 6:
        time->advance(std::chrono::seconds(rest.empty() ? 1 : rest[0]));
        break;
      case 7:
      case 8:
        // The honest iPad answers what the receiver wrote last.
        if (last_written) {
          // `last_written` is not cleared, so a repeated message of this sort answers the same
          // write again. The double may also give no answer, and then nothing is sent.
          auto answer =
              last_written->kind == 8 ? ipad.answer_request(*last_written) : ipad.answer_confirm(*last_written);
          if (answer) {
            std::vector<std::uint8_t> value{answer->kind};
            value.insert(value.end(), answer->payload.begin(), answer->payload.end());
            notices.first.try_send(ControlInput{ControlInput::Value{std::move(value)}});
          }
        }
        break;
      }
      settle();
    }
    // When the messages run out first, a retire at the fake clock's current time must produce a
    // result within one `settle`.
    if (!result) {
      retire.first.send(time->now());
      settle();
    }
    fuzz::require(result.has_value(), "a stop ends authentication");
    if (!*result)
      fuzz::require(trust->peers() == before, "nothing is stored unless authentication succeeded");
    else
      fuzz::require((*result)->early_frames.size() <= 32, "the early frames stay within their limit");
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = fuzz::silence_logs();
  (void)quiet;
  const auto messages = fuzz::split_messages({data, size});
  {
    Run first;
    protocol::test::IpadPairingDouble ipad({ipad_id, "Fuzz iPad", std::nullopt, 5});
    first.play(messages, std::nullopt, ipad);
  }
  {
    Run resume;
    resume.context.manual = true;
    protocol::StoredPeer saved;
    saved.peer_id = ipad_id;
    saved.name = "Fuzz iPad";
    saved.secret.fill(0x5A);
    saved.endpoint = "ble-id:fuzz";
    // Stored before `play`, whose snapshot must contain this peer for the unchanged-store check to
    // hold.
    fuzz::require(resume.trust->save_peer(saved).has_value(), "the saved peer is stored");
    protocol::test::IpadPairingDouble ipad({ipad_id, "Fuzz iPad", saved.secret, 5});
    resume.play(messages, saved, ipad);
  }
  return 0;
}
