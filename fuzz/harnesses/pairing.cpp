// Pairing messages: the input's messages decoded as envelopes, then played as the iPad's PairingResponse and
// PairingAck against the receiver's side of a first pairing and of a resumption.
#include "fuzz/support/fuzz_input.hpp"
#include "support/crypto/random_source.hpp"
#include "transport/protocol/pairing_envelope.hpp"
#include "transport/protocol/pairing_handshake.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::protocol;

const std::array<std::uint8_t, 16> receiver_id = {0x52, 0x45, 0x43, 0x56, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Messages count by position: the first is the response, the second the ack, and later ones play
// no part here. An absent or refused response ends the run, as the requirements below it hold only
// after an accepted one.
void play(const BluetoothPairingStart& start, std::span<const fuzz::Bytes> messages) {
  // Seeded alike on each call, so an input that fails does so again when replayed.
  crypto::DeterministicRandomSource random(11);
  auto handshake = BluetoothPairingHandshake::start(start, random);
  fuzz::require(handshake.has_value(), "a handshake starts");
  if (messages.empty() || !handshake->accept_response(messages[0]))
    return;
  // Only a first pairing needs the user's confirmation; otherwise the handshake must have its
  // confirmation message ready once the response is accepted.
  if (handshake->first_pairing())
    fuzz::require(handshake->confirm(handshake->attempt_id()), "the user confirms this attempt");
  fuzz::require(handshake->confirm_message().has_value(), "a confirmed handshake sends its confirmation");
  if (messages.size() > 1)
    (void)handshake->accept_ack(messages[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto messages = fuzz::split_messages({data, size});
  for (const auto& message : messages)
    (void)decode_bluetooth_pairing_envelope(message);

  BluetoothPairingStart first;
  first.local_id = receiver_id;
  first.display_name = "STUDIO-PC";
  play(first, messages);

  // Keeps the first start's id and name, so the two runs differ only in the stored peer and the
  // fallback flag.
  BluetoothPairingStart resume = first;
  PairingTrust trust;
  trust.peer_id = {0x49, 0x50, 0x41, 0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  trust.secret.fill(0x5A);
  resume.stored_peer = trust;
  resume.pairing_fallback = true;
  play(resume, messages);
  return 0;
}
