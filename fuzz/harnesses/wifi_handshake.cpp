// The iPad's handshake messages as the receiver reads them: the input checked as the ServerHello answering a fixed
// ClientHello, untrusted and trusted, and compared as a finish or cancel message.
#include "fuzz/support/fuzz_input.hpp"
#include "support/crypto/random_source.hpp"
#include "wireless/handshake_keys.hpp"
#include "wireless/handshake_messages.hpp"

namespace {

using namespace tessaline;
using namespace tessaline::wireless;

template <std::size_t N> std::array<std::uint8_t, N> filled(std::uint8_t value) {
  std::array<std::uint8_t, N> out{};
  out.fill(value);
  return out;
}

// The receiver's side of one handshake, with a ClientHello built without a trust record and one
// built with it. Members are set up in the order they are declared, not the order of the
// constructor's list: random and identity must stand before state, and record before trusted,
// because each is read while the later one is built.
struct Attempt {
  Attempt()
      : identity(identity_from_seed(filled<16>(0xA1), filled<32>(0x42))),
        state(new_handshake_state(identity, crypto::as_bytes("_tessaline._udp"), random).value()),
        untrusted(build_client_hello(state, std::nullopt, false)), trusted(build_client_hello(state, record, false)) {}

  crypto::DeterministicRandomSource random{7};
  WirelessIdentity identity;
  HandshakeState state;
  TrustRecord record{trust_mode_pinned, filled<32>(0x11), filled<32>(0x5E)};
  Bytes untrusted;
  Bytes trusted;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built at the first input and shared by all later ones. Fixed seeds give the same hellos in
  // every run, so an input that fails does so again on its own.
  static const Attempt attempt;
  const ByteView input(data, size);
  const IdentityId ipad = filled<16>(0xB2);
  // A refusal passes unchecked here and below; only an accepted answer has to meet the conditions.
  if (auto peer = parse_server_hello(attempt.state.transcript_prefix, input, attempt.untrusted, std::nullopt, ipad))
    fuzz::require(size == server_hello_size && peer->trust_mode == trust_mode_pairing,
                  "an untrusted answer is a plain ServerHello that asks for pairing");
  if (auto peer = parse_server_hello(attempt.state.transcript_prefix, input, attempt.trusted, attempt.record, ipad))
    fuzz::require(size == server_hello_size + trust_mac_size && peer->identity_id == ipad,
                  "a trusted answer carries its MAC and the expected id");
  HandshakeKeys keys;
  // This holds in one direction only: an input of the right size that matches neither message is
  // fine.
  if (is_cancel_message(keys, input) || is_finish_message(keys, input, FinishSide::Server))
    fuzz::require(size == finish_message_size, "only 37 bytes are a finish or cancel message");
  return 0;
}
