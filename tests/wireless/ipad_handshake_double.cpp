/*
 * Builds and checks the iPad's handshake messages and link datagrams as plain bytes at fixed
 * offsets. Everything signed starts with the transcript prefix, and a ServerHello also signs the
 * whole ClientHello it answers. `derive` then hashes the prefix, both hellos and the revealed
 * nonce, and expands each key from that. Callers must therefore keep both hellos exactly as they
 * were sent and pass the same optional secret throughout.
 */
#include "tests/wireless/ipad_handshake_double.hpp"

#include <algorithm>
#include <map>

#include "support/crypto/chacha20_poly1305.hpp"
#include "support/crypto/constant_time.hpp"
#include "support/crypto/ed25519.hpp"
#include "support/crypto/hkdf.hpp"
#include "support/crypto/hmac.hpp"
#include "support/crypto/sha256.hpp"
#include "support/crypto/x25519.hpp"
#include "support/hex.hpp"

namespace tessaline::wireless::test {
namespace {

Bytes join(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (const ByteView part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// `size` may be at most 8, since shifting a 64-bit value by 64 or more is undefined.
Bytes u_le(std::uint64_t value, std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out;
}

std::uint64_t read_le(ByteView bytes) {
  std::uint64_t value = 0;
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping. Bytes
  // 34 12 give 0x12, then 0x1234; an empty view gives 0.
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = (value << 8) | bytes[i];
  return value;
}

// The label alone separates the outputs: one `prk` yields an unrelated 32-byte value for each
// name.
Array32 expand(ByteView prk, std::string_view label_name) {
  const Bytes bytes = crypto::hkdf_sha256_expand(prk, doc_constant(label_name), 32).value();
  Array32 out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

} // namespace

Bytes doc_constant(std::string_view name) {
  static const std::map<std::string_view, std::string_view> table = {
      {"magic", "54535731"},
      {"pairing-code", "545357312070696e"},
      {"trust-secret", "54535731207472757374"},
      {"client-key", "5453573120636c69656e74"},
      {"server-key", "5453573120736572766572"},
      {"client-finish", "5453573120636c69656e742066696e697368"},
      {"server-finish", "54535731207365727665722066696e697368"},
      {"cancel", "545357312063616e63656c"},
  };
  // `at` throws for a name that is not in the table, so a misspelt label cannot turn into an empty
  // one.
  return hex_decode(table.at(name)).value();
}

Bytes IpadHandshakeDouble::transcript_prefix() const {
  Bytes prefix(options_.context.begin(), options_.context.end());
  // The zero byte marks where the context text ends and the message bytes begin.
  prefix.push_back(0);
  return prefix;
}

Array32 IpadHandshakeDouble::signing_key() const { return crypto::ed25519_public_key(options_.signing_seed).value(); }

Array32 IpadHandshakeDouble::ephemeral_public() const {
  return crypto::x25519_public_key(options_.ephemeral_secret).value();
}

Result<void> IpadHandshakeDouble::check_client_hello(ByteView hello, const std::optional<Array32>& secret) const {
  // A trusted hello carries a 32-byte MAC after the signature: 182 + 32 = 214.
  const std::size_t expected = secret ? 214 : 182;
  if (hello.size() != expected || !std::equal(hello.begin(), hello.begin() + 4, doc_constant("magic").begin()) ||
      hello[4] != 1)
    return fail("ClientHello layout");
  // The signature at 118 to 181 covers all the bytes before it, including the verifying key at 86
  // to 117.
  const Bytes signed_message = join({transcript_prefix(), hello.first(118)});
  if (!crypto::ed25519_verify(hello.subspan<86, 32>(), signed_message, hello.subspan(118, 64)))
    return fail("ClientHello signature");
  if (secret) {
    // The MAC covers the signature too, so it vouches for the complete untrusted form of the
    // message.
    const auto mac = crypto::hmac_sha256(*secret, join({signed_message, hello.subspan(118, 64)}));
    if (!crypto::constant_time_equal(mac, hello.subspan(182, 32)))
      return fail("ClientHello MAC");
  }
  return {};
}

Bytes IpadHandshakeDouble::server_hello(ByteView client_hello, const std::optional<Array32>& secret) const {
  return server_hello_with(client_hello, secret ? 1 : 0, secret);
}

Bytes IpadHandshakeDouble::server_hello_with(ByteView client_hello, std::uint8_t flags,
                                             const std::optional<Array32>& secret, std::size_t trailing) const {
  // The body is 4 + 2 + 16 + 32 + 16 + 32 = 102 bytes, so the signature starts at offset 102.
  Bytes body = join({doc_constant("magic"), Bytes{2, flags}, options_.identity_id, ephemeral_public(), options_.nonce,
                     signing_key()});
  Bytes hello = sign_server_hello(client_hello, std::move(body), secret);
  // Added after signing: neither the signature nor the MAC covers these zeros.
  hello.insert(hello.end(), trailing, 0);
  return hello;
}

Bytes IpadHandshakeDouble::sign_server_hello(ByteView client_hello, Bytes body,
                                             const std::optional<Array32>& secret) const {
  const Bytes signed_message = join({transcript_prefix(), client_hello, body});
  const auto signature = crypto::ed25519_sign(options_.signing_seed, signed_message).value();
  Bytes hello = join({body, signature});
  if (secret) {
    const auto mac = crypto::hmac_sha256(*secret, join({signed_message, signature}));
    hello.insert(hello.end(), mac.begin(), mac.end());
  }
  return hello;
}

Result<IpadKeys> IpadHandshakeDouble::derive(ByteView client_hello, ByteView server_hello, ByteView nonce_reveal,
                                             const std::optional<Array32>& secret) const {
  // 21 bytes are the magic, the type byte and the 16-byte nonce, which starts at offset 5.
  if (nonce_reveal.size() != 21 || nonce_reveal[4] != 3)
    return fail("NonceReveal layout");
  const ByteView nonce = nonce_reveal.subspan(5);
  const auto commitment = crypto::sha256(nonce);
  // The ClientHello holds the nonce's hash at 54 to 85, so the caller must pass a hello of at
  // least 86 bytes.
  if (!std::equal(commitment.begin(), commitment.end(), client_hello.begin() + 54))
    return fail("commitment");

  IpadKeys keys;
  keys.transcript_hash = crypto::sha256(join({transcript_prefix(), client_hello, server_hello, nonce}));
  const auto shared = crypto::x25519_shared_secret(options_.ephemeral_secret, client_hello.subspan<22, 32>());
  if (!shared)
    return fail("shared secret");
  // With a stored secret, the keys depend on it as well as on the fresh key exchange.
  const Bytes input = secret ? join({*shared, *secret}) : join({*shared});
  const auto prk = crypto::hmac_sha256(keys.transcript_hash, input);

  const auto code = expand(prk, "pairing-code");
  // The first four bytes, high byte first: 00 0F 52 EF is 1004271, the remainder is 4271, and the
  // padding below makes it "004271".
  const std::uint32_t number =
      (std::uint32_t{code[0]} << 24) | (std::uint32_t{code[1]} << 16) | (std::uint32_t{code[2]} << 8) | code[3];
  keys.pairing_code = std::to_string(number % 1'000'000);
  keys.pairing_code.insert(0, 6 - keys.pairing_code.size(), '0');
  // A trusted iPad keeps its secret; only a new pairing derives one.
  keys.trust_secret = secret ? *secret : expand(prk, "trust-secret");
  keys.client_key = expand(prk, "client-key");
  keys.server_key = expand(prk, "server-key");
  keys.client_finish = join({doc_constant("magic"), Bytes{4}, expand(prk, "client-finish")});
  keys.server_finish = join({doc_constant("magic"), Bytes{5}, expand(prk, "server-finish")});
  keys.cancel = join({doc_constant("magic"), Bytes{6}, expand(prk, "cancel")});
  return keys;
}

Bytes seal_doc_datagram(const Array32& key, std::uint64_t counter, std::uint8_t kind, std::uint32_t sequence,
                        ByteView payload) {
  const Bytes header = join({u_le(counter, 8), Bytes{kind}, u_le(sequence, 4)});
  // The 12-byte nonce is the magic and the counter, so a counter must not be used twice with the
  // same key.
  const Bytes nonce = join({doc_constant("magic"), u_le(counter, 8)});
  const Bytes sealed =
      crypto::chacha20_poly1305_seal(key, crypto::FixedView<12>(nonce.data(), 12), header, payload).value();
  return join({header, sealed});
}

Result<DocDatagram> open_doc_datagram(const Array32& key, ByteView datagram) {
  // 29 is the 13-byte header and the 16-byte tag around an empty payload.
  if (datagram.size() < 29 || datagram.size() > 1200)
    return fail("datagram length");
  const std::uint64_t counter = read_le(datagram.first(8));
  const Bytes nonce = join({doc_constant("magic"), datagram.first(8)});
  auto payload = crypto::chacha20_poly1305_open(key, crypto::FixedView<12>(nonce.data(), 12), datagram.first(13),
                                                datagram.subspan(13));
  if (!payload)
    return std::unexpected(payload.error());
  // The header went into the tag as associated data, so these fields are returned only once the
  // cipher has accepted them.
  return DocDatagram{counter, datagram[8], static_cast<std::uint32_t>(read_le(datagram.subspan(9, 4))),
                     std::move(*payload)};
}

} // namespace tessaline::wireless::test
