#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/crypto/bytes.hpp"
#include "support/result.hpp"
#include "wireless/handshake_keys.hpp"
#include "wireless/handshake_messages.hpp"

namespace tessaline::ipad_sim {

using crypto::Bytes;
using crypto::ByteView;

// Who the simulated iPad is on Wi-Fi: the 16-byte identity id it advertises and the Ed25519 seed it signs with.
struct WifiIdentity {
  wireless::IdentityId id{};
  protocol::SigningSeed seed{};
};

// A fresh identity from the system random generator.
Result<WifiIdentity> random_wifi_identity();

// What the iPad keeps of a receiver it paired with, to check that receiver's trusted hellos next time.
struct PairedReceiver {
  wireless::Key32 signing_key{};
  wireless::Key32 secret{};
};
using PairedReceivers = std::map<wireless::IdentityId, PairedReceiver>;

// One handshake attempt seen from the iPad: the checked ClientHello, the ServerHello that answers it and, once the
// receiver has revealed its nonce, the keys. The key schedule is the protocol's own; only the iPad's part of the
// exchange (checking the ClientHello, writing the ServerHello) is written here.
class IpadHandshake {
public:
  // Checks the ClientHello (layout, strict signature, and for a trusted hello the MAC of a receiver in `paired`)
  // and writes the answer. With `wrong_signature` the ServerHello's signature does not hold.
  static Result<IpadHandshake> answer(const WifiIdentity& identity, ByteView handshake_context, ByteView client_hello,
                                      const PairedReceivers& paired, bool wrong_signature);

  const Bytes& client_hello() const { return client_hello_; }
  const Bytes& server_hello() const { return server_hello_; }
  bool trusted() const { return peer_.trust_mode != wireless::trust_mode_pairing; }
  const wireless::IdentityId& receiver_id() const { return peer_.identity_id; }

  // Derives the keys from the receiver's NonceReveal (its nonce must match the ClientHello's commitment); a repeat
  // of the same NonceReveal keeps the keys it made.
  Result<void> reveal(ByteView nonce_reveal);
  const std::optional<wireless::HandshakeKeys>& keys() const { return keys_; }
  // The receiver as this iPad keeps it once the pairing is finished.
  PairedReceiver paired_receiver() const;

private:
  IpadHandshake(wireless::HandshakeState state, wireless::PeerHello peer, Bytes client_hello, Bytes server_hello)
      : state_(std::move(state)), peer_(std::move(peer)), client_hello_(std::move(client_hello)),
        server_hello_(std::move(server_hello)) {}

  wireless::HandshakeState state_;
  wireless::PeerHello peer_;
  Bytes client_hello_;
  Bytes server_hello_;
  std::optional<wireless::HandshakeKeys> keys_;
};

} // namespace tessaline::ipad_sim
