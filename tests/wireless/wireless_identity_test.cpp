/*
 * Checks Ed25519 identities against three references: the published RFC 8032 vector, the openssl
 * command-line tool, and the crypto library's verify function. Expected values are kept as hex
 * text and compared as text, so a mismatch is readable in the test output. The comparison with
 * openssl writes each seed to a scratch folder and starts one child process per seed, so it needs
 * an openssl executable that can be started by that name.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/child_process.hpp"
#include "support/crypto/random_source.hpp"
#include "support/hex.hpp"
#include "tests/support/scratch_environment.hpp"
#include "wireless/wireless_identity.hpp"

namespace tessaline::wireless {
namespace {

// A wrong length is recorded as a test failure but does not stop the code: the copy is bounded by
// the shorter size, so short input leaves zeros at the end and long input is cut off.
template <std::size_t N> std::array<std::uint8_t, N> fixed_hex(std::string_view text) {
  const auto bytes = hex_decode(text).value();
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N);
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// RFC 8032 section 7.1, TEST 1.
constexpr std::string_view rfc_seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr std::string_view rfc_public = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr std::string_view rfc_signature = "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33b"
                                           "acc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";

// Sixteen different byte values, so a lost or reordered byte shows up in the comparisons.
const LocalId some_local_id = fixed_hex<16>("000102030405060708090a0b0c0d0e0f");

TEST(WirelessIdentity, Rfc8032Test1GivesThePublishedKeyAndSignature) {
  const auto identity = identity_from_seed(some_local_id, fixed_hex<32>(rfc_seed));
  EXPECT_EQ(hex_encode(identity.public_key()), rfc_public);
  EXPECT_EQ(identity.local_id(), some_local_id);
  // TEST 1 of the RFC signs the empty message, hence the empty argument.
  const auto signature = identity.sign({});
  ASSERT_TRUE(signature) << signature.error().message;
  EXPECT_EQ(hex_encode(*signature), rfc_signature);
}

// openssl derives the public key from the seed wrapped as a PKCS#8 DER private key (RFC 8410).
std::string openssl_public_key(const SigningSeed& seed, const std::filesystem::path& folder) {
  // The fixed prefix is 16 bytes and the raw 32-byte seed follows it directly, which makes a
  // 48-byte file.
  const auto der = hex_decode("302e020100300506032b657004220420").value();
  const auto path = folder / "seed.der";
  {
    // The inner scope closes the stream, so all bytes have reached the file before openssl opens
    // it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  platform::ChildProcessOptions options;
  options.argv = {"openssl", "pkey", "-inform", "DER", "-in", path.string(), "-pubout", "-outform", "DER"};
  options.pipe_stdout = true;
  auto child = platform::ChildProcess::start(std::move(options));
  EXPECT_TRUE(child) << child.error().message;
  if (!child)
    return {};
  // The output is drained before waiting for the exit, because a child blocked on a full pipe
  // would never finish.
  auto output = child->read_stdout_to_end(std::chrono::seconds(20));
  EXPECT_TRUE(output) << output.error().message;
  auto status = child->wait(std::chrono::seconds(20));
  EXPECT_TRUE(status && *status == 0);
  // SubjectPublicKeyInfo: a 12-byte header, then the 32-byte key.
  EXPECT_EQ(output->size(), 44u);
  // An EXPECT lets the function carry on, so the size is tested again before slicing: 12 header
  // bytes plus 32 key bytes need all 44.
  if (output->size() != 44u)
    return {};
  return hex_encode({reinterpret_cast<const std::uint8_t*>(output->data()) + 12, 32});
}

TEST(WirelessIdentity, PublicKeysMatchOpensslForTheRfcSeedAndRandomSeeds) {
  testing::ScratchFolder folder;
  std::vector<SigningSeed> seeds{fixed_hex<32>(rfc_seed)};
  // A fixed starting number keeps the three extra seeds the same from run to run, and the failure
  // message prints the seed concerned.
  crypto::DeterministicRandomSource random(8);
  for (int i = 0; i < 3; ++i)
    seeds.push_back(crypto::random_array<32>(random).value());
  for (const auto& seed : seeds) {
    const auto identity = identity_from_seed(some_local_id, seed);
    EXPECT_EQ(hex_encode(identity.public_key()), openssl_public_key(seed, folder.path())) << hex_encode(seed);
  }
}

TEST(WirelessIdentity, SignaturesVerifyUnderThePublicKeyAndCopiesSignAlike) {
  crypto::DeterministicRandomSource random(3);
  const auto identity = identity_from_seed(some_local_id, crypto::random_array<32>(random).value());
  const WirelessIdentity copy = identity;
  const auto message = crypto::as_bytes("hello receiver");
  const auto signature = identity.sign(message).value();
  EXPECT_TRUE(crypto::ed25519_verify(identity.public_key(), message, signature));
  // Ed25519 signing is deterministic, so two holders of the same key must give identical bytes,
  // not merely two valid signatures.
  EXPECT_EQ(copy.sign(message).value(), signature);
}

TEST(WirelessIdentity, DebugStringShowsIdAndPublicKeyButNeverTheSeed) {
  const auto identity = identity_from_seed(some_local_id, fixed_hex<32>(rfc_seed));
  const auto text = debug_string(identity);
  EXPECT_EQ(text, "WirelessIdentity { local_id: 000102030405060708090a0b0c0d0e0f, public_key: " +
                      std::string(rfc_public) + ", signing_key: <redacted> }");
  // Searching for just the first eight hex digits of the seed also catches a partly printed seed.
  EXPECT_EQ(text.find(rfc_seed.substr(0, 8)), std::string::npos);
}

} // namespace
} // namespace tessaline::wireless
