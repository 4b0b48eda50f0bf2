#pragma once

// The iPad app's side of the Wi-Fi handshake and datagrams, written from docs/protocol.md ("Wi-Fi datagram link")
// on the bare primitives, so that tests of the receiver check it against the published document rather than
// against itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "support/crypto/bytes.hpp"
#include "support/result.hpp"

namespace tessaline::wireless::test {

using crypto::Bytes;
using crypto::ByteView;
using Array16 = std::array<std::uint8_t, 16>;
using Array32 = std::array<std::uint8_t, 32>;

// The values the document's constants table gives, copied by value from its hex column.
Bytes doc_constant(std::string_view name);

struct IpadKeys {
  std::string pairing_code;
  Array32 transcript_hash{}, trust_secret{}, client_key{}, server_key{};
  Bytes client_finish, server_finish, cancel;
};

class IpadHandshakeDouble {
public:
  struct Options {
    Array16 identity_id{};
    Array32 signing_seed{};
    Array32 ephemeral_secret{};
    Array16 nonce{};
    std::string context = "_tessaline._udp";
  };

  explicit IpadHandshakeDouble(Options options) : options_(std::move(options)) {}

  Bytes transcript_prefix() const;
  Array32 signing_key() const;
  Array32 ephemeral_public() const;

  // Checks the ClientHello's signature (and its MAC when `secret` is given) as the iPad would.
  Result<void> check_client_hello(ByteView client_hello, const std::optional<Array32>& secret) const;

  // A ServerHello answering `client_hello`, trusted (with MAC) when `secret` is given.
  Bytes server_hello(ByteView client_hello, const std::optional<Array32>& secret) const;
  // A ServerHello with the given flags byte and extra trailing bytes, signed as usual; for malformed cases.
  Bytes server_hello_with(ByteView client_hello, std::uint8_t flags, const std::optional<Array32>& secret,
                          std::size_t trailing = 0) const;
  // Signs and MACs a ServerHello body of 102 bytes as the iPad would.
  Bytes sign_server_hello(ByteView client_hello, Bytes body, const std::optional<Array32>& secret) const;

  // The key schedule from the iPad's side; fails when the NonceReveal breaks the commitment.
  Result<IpadKeys> derive(ByteView client_hello, ByteView server_hello, ByteView nonce_reveal,
                          const std::optional<Array32>& secret) const;

private:
  Options options_;
};

// Datagrams as the document describes them.
Bytes seal_doc_datagram(const Array32& key, std::uint64_t counter, std::uint8_t kind, std::uint32_t sequence,
                        ByteView payload);
struct DocDatagram {
  std::uint64_t counter;
  std::uint8_t kind;
  std::uint32_t sequence;
  Bytes payload;
};
Result<DocDatagram> open_doc_datagram(const Array32& key, ByteView datagram);

} // namespace tessaline::wireless::test
