/*
 * Checks the pairing key schedule from three independent sides. The first tests build a fixed
 * Transcript of two pairing messages and look at the properties of the derived keys and tags:
 * which modes are allowed, what each value depends on, and which lengths verify. One test then
 * compares the constants with the tables in docs/protocol.md. The last runs a Python script on the
 * same transcript and compares its results with ours, so that an error shared by the derivation
 * and its C++ tests would still show. The inputs are fixed, so a failure can be repeated.
 */
#include "transport/protocol/key_derivation.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "support/crypto/hmac.hpp"
#include "support/crypto/x25519.hpp"
#include "support/hex.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::protocol {
namespace {

using crypto::Bytes;

// Counts upwards from the first value and wraps after 0xff: filled<32>(0x01) is 0x01 to 0x20.
// Different starting values make fields that were mixed up differ in the result.
template <std::size_t N> std::array<std::uint8_t, N> filled(std::uint8_t first) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i)
    out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// A fixed transcript: both sides' messages with X25519 keys from fixed secrets.
struct Transcript {
  std::array<std::uint8_t, 32> receiver_secret = filled<32>(0x01);
  std::array<std::uint8_t, 32> ipad_secret = filled<32>(0x81);
  PairingMessage receiver, ipad;
  std::array<std::uint8_t, 32> shared{};
  // Filled in both modes, but only a resumption uses it for tags. ModeRules also reads it from a
  // first pairing to offer a secret where none belongs.
  std::array<std::uint8_t, 32> stored = filled<32>(0x55);

  // The order matters. Identity, public key and nonce of both messages must be set before the
  // tags, which cover the headers, and the request tag must exist before the response tag, which
  // covers it too.
  explicit Transcript(bool resume) {
    receiver.resume = ipad.resume = resume;
    receiver.identity_id = filled<16>(0xa0);
    ipad.identity_id = filled<16>(0xb0);
    receiver.public_key = crypto::x25519_public_key(receiver_secret).value();
    ipad.public_key = crypto::x25519_public_key(ipad_secret).value();
    receiver.nonce = filled<16>(0x20);
    ipad.nonce = filled<16>(0x30);
    shared = crypto::x25519_shared_secret(receiver_secret, ipad.public_key).value();
    if (resume) {
      receiver.authentication = resume_request_tag(stored, receiver);
      ipad.authentication = resume_response_tag(stored, receiver, ipad);
    }
  }
  // Matches the mode rule of derive_handshake_keys: a secret is passed exactly when the messages
  // resume.
  std::optional<Key32> stored_secret() const { return receiver.resume ? std::optional<Key32>(stored) : std::nullopt; }
};

TEST(KeyDerivation, BothSidesOfTheExchangeDeriveTheSameKeys) {
  const Transcript t(false);
  // The iPad's view of the exchange: its own secret with the receiver's public key. X25519 gives
  // both sides the same result.
  const auto ipad_shared = crypto::x25519_shared_secret(t.ipad_secret, t.receiver.public_key).value();
  EXPECT_EQ(ipad_shared, t.shared);
  const auto keys = derive_handshake_keys(t.shared, t.receiver, t.ipad, std::nullopt);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->pairing_code.size(), 6u);
  EXPECT_EQ(confirm_tag(*keys, PairingSide::Windows).size(), 32u);
  // Same key and same transcript, so only the side's label can make these two tags differ.
  EXPECT_NE(confirm_tag(*keys, PairingSide::Windows), confirm_tag(*keys, PairingSide::Ipad));
  EXPECT_NE(keys->trust_secret, keys->handshake_key);
}

// The table amounts to three rules: both messages carry the same resume flag, a stored secret is
// given exactly when they resume, and the fallback flag may be set only by the receiver and only
// together with resume. Every violation gives the same error, PairingModeMismatch.
TEST(KeyDerivation, ModeRules) {
  const Transcript first(false);
  const Transcript resumed(true);
  const auto mismatch = SecureChannelError{SecureChannelErrorKind::PairingModeMismatch};
  const std::array<std::uint8_t, 32> stored = first.stored;
  // Changes the flags of a copy and leaves its tag as it was computed for the old ones. The
  // accepted fallback row therefore also shows that derive_handshake_keys checks modes and does
  // not verify tags.
  const auto with = [](PairingMessage m, bool resume, bool fallback) {
    m.resume = resume;
    m.pairing_fallback = fallback;
    return m;
  };
  const struct {
    const char* what;
    PairingMessage receiver, ipad;
    bool stored;
    bool ok;
  } cases[] = {
      {"first pairing", first.receiver, first.ipad, false, true},
      {"first pairing with a stored secret", first.receiver, first.ipad, true, false},
      {"resumption", resumed.receiver, resumed.ipad, true, true},
      {"resumption with fallback", with(resumed.receiver, true, true), resumed.ipad, true, true},
      {"resumption without a stored secret", resumed.receiver, resumed.ipad, false, false},
      {"fallback without resume", with(first.receiver, false, true), first.ipad, false, false},
      {"fallback without resume, iPad resuming", with(first.receiver, false, true), with(first.ipad, true, false),
       false, false},
      {"iPad with fallback", first.receiver, with(first.ipad, false, true), false, false},
      {"iPad with fallback on a resumption", resumed.receiver, with(resumed.ipad, true, true), true, false},
      {"resume differs", resumed.receiver, with(resumed.ipad, false, false), true, false},
  };
  for (const auto& c : cases) {
    // The shared secret of the first transcript fits the resumed rows too, as both transcripts are
    // built from the same two X25519 secrets.
    const auto keys =
        derive_handshake_keys(first.shared, c.receiver, c.ipad, c.stored ? std::optional<Key32>(stored) : std::nullopt);
    EXPECT_EQ(keys.has_value(), c.ok) << c.what;
    // The second condition keeps error() from being read on a result that holds keys. That case
    // has already been reported by the line above.
    if (!c.ok && !keys) {
      EXPECT_EQ(keys.error(), mismatch) << c.what;
    }
  }
}

TEST(KeyDerivation, TranscriptSaltAndEveryValueDependOnTheInputs) {
  const Transcript t(false);
  const auto base = derive_handshake_keys(t.shared, t.receiver, t.ipad, std::nullopt).value();
  // The transcript is SHA-256 over both headers, the receiver's first.
  const auto r = encode_pairing_header(t.receiver);
  const auto p = encode_pairing_header(t.ipad);
  EXPECT_EQ(base.transcript_hash, crypto::sha256_parts({r, p}));

  // The position of an argument decides its role. Exchanging the messages changes the transcript
  // hash, and from there every derived key.
  const auto swapped = derive_handshake_keys(t.shared, t.ipad, t.receiver, std::nullopt).value();
  EXPECT_NE(swapped.transcript_hash, base.transcript_hash);
  EXPECT_NE(swapped.handshake_key, base.handshake_key);
  EXPECT_NE(swapped.trust_secret, base.trust_secret);
  EXPECT_NE(swapped.session_keys, base.session_keys);

  // Same messages, resumed with and without the right secret: the salt changes every key.
  const Transcript resumed(true);
  const auto with_secret =
      derive_handshake_keys(resumed.shared, resumed.receiver, resumed.ipad, resumed.stored_secret());
  // Starts one higher than the stored secret, so it differs from it in every byte.
  const std::array<std::uint8_t, 32> other_secret = filled<32>(0x56);
  const auto with_other = derive_handshake_keys(resumed.shared, resumed.receiver, resumed.ipad, Key32(other_secret));
  ASSERT_TRUE(with_secret && with_other);
  // The stored secret is not part of either header, so the transcript stays equal. The keys below
  // can then differ only through the salt.
  EXPECT_EQ(with_secret->transcript_hash, with_other->transcript_hash);
  EXPECT_NE(with_secret->handshake_key, with_other->handshake_key);
  EXPECT_NE(with_secret->session_keys, with_other->session_keys);

  // Salt = HMAC(stored, resume-salt label, transcript); handshake key = Expand(Extract(salt, shared), label, 32).
  const auto salt =
      hmac_sha256_parts(resumed.stored, {crypto::as_bytes(resume_salt_label), with_secret->transcript_hash});
  // HKDF's extract step is an HMAC with the salt as the key. Expanding to 32 bytes needs a single
  // SHA-256 block, which is the HMAC over the label and the counter byte 1. This recomputes the
  // handshake key without calling the HKDF functions.
  const auto prk = crypto::hmac_sha256(salt, resumed.shared);
  const auto expected_key = crypto::hmac_sha256_parts(prk, {crypto::as_bytes(handshake_label), Bytes{1}});
  EXPECT_EQ(with_secret->handshake_key, expected_key);
}

// The first four bytes are read big-endian, taken modulo 1,000,000 and padded to six digits.
// 4294967295 leaves 967295. 1000000 leaves 0 and gives the same code as four zero bytes, and
// 999999 is the largest code.
TEST(PairingCode, SixDigitsWithLeadingZeros) {
  const struct {
    std::array<std::uint8_t, 4> first_bytes;
    const char* code;
  } cases[] = {
      {{0xff, 0xff, 0xff, 0xff}, "967295"},                                       // 4294967295
      {{0x00, 0x00, 0x00, 0x00}, "000000"}, {{0x00, 0x00, 0x30, 0x39}, "012345"}, // 12345
      {{0x00, 0x0f, 0x42, 0x40}, "000000"},                                       // 1000000
      {{0x00, 0x0f, 0x42, 0x3f}, "999999"},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 32> digest{};
    std::copy(c.first_bytes.begin(), c.first_bytes.end(), digest.begin());
    digest[4] = 0xee; // only the first four bytes count
    EXPECT_EQ(pairing_code_from_digest(digest), c.code);
  }
}

TEST(Tags, ConfirmTagsVerifyOnlyAtExactly32Bytes) {
  const Transcript t(false);
  const auto keys = derive_handshake_keys(t.shared, t.receiver, t.ipad, std::nullopt).value();
  for (const auto side : {PairingSide::Windows, PairingSide::Ipad}) {
    const auto tag = confirm_tag(keys, side);
    EXPECT_TRUE(verify_confirm_tag(keys, side, tag));
    // A tag made for one side must fail for the other, otherwise a peer could answer a
    // confirmation by sending it back.
    const auto other = side == PairingSide::Windows ? PairingSide::Ipad : PairingSide::Windows;
    EXPECT_EQ(verify_confirm_tag(keys, other, tag).error().text(), "authentication failed");
    // The right tag with one byte added, one byte missing, or empty input: each must be refused
    // and not compared over the common part alone.
    Bytes longer(tag.begin(), tag.end());
    longer.push_back(0);
    EXPECT_FALSE(verify_confirm_tag(keys, side, longer));
    EXPECT_FALSE(verify_confirm_tag(keys, side, crypto::ByteView(tag).first(31)));
    EXPECT_FALSE(verify_confirm_tag(keys, side, {}));
  }
}

TEST(Tags, ResumeRequestAndResponse) {
  const Transcript t(true);
  // Recomputed from its definition: the stored secret is the key, and the label and the receiver's
  // header are the message.
  EXPECT_EQ(t.receiver.authentication,
            hmac_sha256_parts(t.stored, {crypto::as_bytes(resume_request_label), encode_pairing_header(t.receiver)}));
  EXPECT_TRUE(verify_resume_response(t.stored, t.receiver, t.ipad));
  PairingMessage tampered_request = t.receiver;
  tampered_request.authentication[0] ^= 1; // the response covers the request's tag
  EXPECT_EQ(verify_resume_response(t.stored, tampered_request, t.ipad).error().text(), "authentication failed");
  PairingMessage tampered_response = t.ipad;
  // One flipped bit in the iPad's nonce is enough, because the tag covers the whole header and not
  // only the identity.
  tampered_response.nonce[0] ^= 1;
  EXPECT_FALSE(verify_resume_response(t.stored, t.receiver, tampered_response));
  const std::array<std::uint8_t, 32> other = filled<32>(0x99);
  EXPECT_FALSE(verify_resume_response(other, t.receiver, t.ipad));
}

// The boolean selects the environment text, with false giving "production". The expected tag
// spells its labels out instead of using the header's constants, so a changed constant fails here.
TEST(Tags, HostRevokeTagCoversEnvironmentAndIds) {
  const auto secret = filled<32>(0x11);
  const auto device = filled<16>(0x22), local = filled<16>(0x33), nonce = filled<16>(0x44);
  const auto production = host_revoke_tag(secret, false, device, local, nonce);
  EXPECT_EQ(production, hmac_sha256_parts(secret, {crypto::as_bytes("tessaline usb trust revoke v1"),
                                                   crypto::as_bytes("production"), device, local, nonce}));
  EXPECT_NE(host_revoke_tag(secret, true, device, local, nonce), production);
  // Both ids are 16 bytes long, so exchanging them keeps the message length. Only their order
  // tells the two tags apart.
  EXPECT_NE(host_revoke_tag(secret, false, local, device, nonce), production);
}

TEST(HmacParts, VerifyComparesWholeTagsOnly) {
  const auto key = filled<32>(0x07);
  // Parts are joined without separators or lengths, so "a" and "bc" give the same tag as "abc".
  // Callers that need the boundaries to count must use parts of fixed length or otherwise
  // unambiguous ones.
  const auto tag = hmac_sha256_parts(key, {crypto::as_bytes("a"), crypto::as_bytes("bc")});
  EXPECT_EQ(tag, hmac_sha256_parts(key, {crypto::as_bytes("abc")}));
  EXPECT_TRUE(verify_hmac_sha256_parts(key, {crypto::as_bytes("abc")}, tag));
  EXPECT_FALSE(verify_hmac_sha256_parts(key, {crypto::as_bytes("abd")}, tag));
  // The first half of a correct tag is refused: a shortened tag does not count as a match.
  EXPECT_FALSE(verify_hmac_sha256_parts(key, {crypto::as_bytes("abc")}, crypto::ByteView(tag).first(16)));
}

// Every constant in the header is the one docs/protocol.md publishes (the iPad app is written from that document).
TEST(ProtocolConstants, MatchThePublishedDocument) {
  // TESSALINE_SOURCE_DIR has to be a string literal macro, as it is joined to the path at compile
  // time. The test therefore reads the document from the source tree.
  std::ifstream in(TESSALINE_SOURCE_DIR "/docs/protocol.md");
  ASSERT_TRUE(in);
  std::map<std::string, std::string> published;
  // Matches table rows with four cells, the last being lowercase hex in backticks. Group 1 is the
  // name and group 3 the hex. Headings, prose and other tables do not match and are passed over.
  const std::regex row(R"(^\| ([^|]+?) \| (\d+) \| [^|]+ \| `([0-9a-f]+)` \|$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_match(line, match, row))
      published[match[1]] = match[3];
  }
  const auto hex_of = [](std::string_view text) { return hex_encode(crypto::as_bytes(text)); };
  // The names must equal the document's first column letter for letter, since they are the keys of
  // the comparison.
  const std::map<std::string, std::string> ours = {
      {"secure-frame label", hex_of(secure_frame_label)},
      {"Windows-to-iPad nonce prefix", hex_encode(windows_to_ipad_nonce_prefix)},
      {"iPad-to-Windows nonce prefix", hex_encode(ipad_to_windows_nonce_prefix)},
      {"handshake label", hex_of(handshake_label)},
      {"trust label", hex_of(trust_label)},
      {"session label", hex_of(session_label)},
      {"pairing-code label", hex_of(pairing_code_label)},
      {"resume-salt label", hex_of(resume_salt_label)},
      {"resume-request label", hex_of(resume_request_label)},
      {"resume-response label", hex_of(resume_response_label)},
      {"Windows-confirm label", hex_of(windows_confirm_label)},
      {"iPad-confirm label", hex_of(ipad_confirm_label)},
      {"host-revoke prefix", hex_of(host_revoke_prefix)},
      {"production environment suffix", hex_of(production_environment_suffix)},
      {"lab environment suffix", hex_of(lab_environment_suffix)},
      {"Wi-Fi magic", hex_encode(wifi_magic)},
      {"Wi-Fi pairing-code label", hex_of(wifi_pairing_code_label)},
      {"Wi-Fi trust-secret label", hex_of(wifi_trust_secret_label)},
      {"Wi-Fi client-key label", hex_of(wifi_client_key_label)},
      {"Wi-Fi server-key label", hex_of(wifi_server_key_label)},
      {"Wi-Fi client-finish label", hex_of(wifi_client_finish_label)},
      {"Wi-Fi server-finish label", hex_of(wifi_server_finish_label)},
      {"Wi-Fi cancel label", hex_of(wifi_cancel_label)},
      {"event-credit prefix", hex_of(event_credit_prefix)},
  };
  // Comparing whole maps works in both directions: a constant missing from the document fails, and
  // so does a published row that has no entry here.
  EXPECT_EQ(published, ours);
}

// Runs the Python oracle (hmac and hashlib only, constants read from docs/protocol.md) on the fixed transcript.
std::map<std::string, std::string> run_oracle(const std::string& arguments) {
  const std::string command = "python3 " TESSALINE_SOURCE_DIR
                              "/tests/transport/protocol/pairing_oracle.py " TESSALINE_SOURCE_DIR "/docs/protocol.md " +
                              arguments;
  std::map<std::string, std::string> values;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return values;
  // Has to hold a whole line, because fgets would hand over a longer one in pieces. The longest
  // value compared below is the 64-byte session keys, 128 hex digits plus the name.
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    // Removes both characters, so Windows line endings do not end up in the values.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    const auto equals = text.find('=');
    if (equals != std::string::npos)
      values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // pclose waits for the script and returns its status, so a script that failed after printing
  // some lines is noticed as well. EXPECT is needed here because ASSERT works only in functions
  // that return void.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return values;
}

// Names starting with r_ come from the receiver's message and those with p_ from the iPad's. The
// resume tags are left out on purpose of the comparison: the script computes them itself from the
// stored secret.
std::string oracle_arguments(const Transcript& t) {
  const auto flags = [](const PairingMessage& m) { return std::string(m.resume ? "01" : "00"); };
  std::string args = "shared=" + hex_encode(t.shared) + " r_flags=" + flags(t.receiver) +
                     " r_id=" + hex_encode(t.receiver.identity_id) + " r_public=" + hex_encode(t.receiver.public_key) +
                     " r_nonce=" + hex_encode(t.receiver.nonce) + " p_flags=" + flags(t.ipad) +
                     " p_id=" + hex_encode(t.ipad.identity_id) + " p_public=" + hex_encode(t.ipad.public_key) +
                     " p_nonce=" + hex_encode(t.ipad.nonce);
  // Passed only on a resumption, as in stored_secret, so both implementations see the same inputs.
  if (t.receiver.resume)
    args += " stored=" + hex_encode(t.stored);
  return args;
}

// Runs the script once per mode. The resume flag also serves as the revoke tag's lab flag, so two
// runs cover both modes and both environments.
TEST(PythonOracle, AgreesOnCodeConfirmTagsAndTrustSecret) {
  for (const bool resume : {false, true}) {
    const Transcript t(resume);
    const auto keys = derive_handshake_keys(t.shared, t.receiver, t.ipad, t.stored_secret()).value();
    const auto secret = filled<32>(0x61);
    const auto device = filled<16>(0x62), local = filled<16>(0x63), nonce = filled<16>(0x64);
    const auto oracle = run_oracle(oracle_arguments(t) + " revoke_secret=" + hex_encode(secret) +
                                   " revoke_device=" + hex_encode(device) + " revoke_local=" + hex_encode(local) +
                                   " revoke_nonce=" + hex_encode(nonce) + " revoke_lab=" + (resume ? "01" : "00"));
    // Stops before the lookups below, where at() would throw on a name that is not in the map.
    ASSERT_FALSE(oracle.empty());
    EXPECT_EQ(oracle.at("transcript_hash"), hex_encode(keys.transcript_hash));
    EXPECT_EQ(oracle.at("handshake_key"), hex_encode(keys.handshake_key));
    EXPECT_EQ(oracle.at("pairing_code"), keys.pairing_code);
    EXPECT_EQ(oracle.at("trust_secret"), hex_encode(keys.trust_secret));
    EXPECT_EQ(oracle.at("session_keys"), hex_encode(keys.session_keys));
    EXPECT_EQ(oracle.at("windows_confirm"), hex_encode(confirm_tag(keys, PairingSide::Windows)));
    EXPECT_EQ(oracle.at("ipad_confirm"), hex_encode(confirm_tag(keys, PairingSide::Ipad)));
    EXPECT_EQ(oracle.at("host_revoke"), hex_encode(host_revoke_tag(secret, resume, device, local, nonce)));
    // A first pairing has no resume tags, so there is nothing to compare in that run.
    if (resume) {
      EXPECT_EQ(oracle.at("resume_request"), hex_encode(t.receiver.authentication));
      EXPECT_EQ(oracle.at("resume_response"), hex_encode(t.ipad.authentication));
    }
  }
}

} // namespace
} // namespace tessaline::protocol
