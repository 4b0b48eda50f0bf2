#include "support/crypto/chacha20_poly1305.hpp"

#include <array>

#include <gtest/gtest.h>

#include "tests/support/crypto/vector_file.hpp"

namespace tessaline::crypto {
namespace {

using test::fixed;
using test::read_vector_blocks;
using test::vector_bytes;

TEST(ChaCha20Poly1305, RefusesInputShorterThanATagAndChangedAssociatedData) {
  const Bytes key(32, 7);
  const Bytes nonce(12, 9);
  const auto sealed = chacha20_poly1305_seal(fixed<32>(key), fixed<12>(nonce), test::hex("01"), {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 16u);
  EXPECT_TRUE(chacha20_poly1305_open(fixed<32>(key), fixed<12>(nonce), test::hex("01"), *sealed));
  EXPECT_FALSE(chacha20_poly1305_open(fixed<32>(key), fixed<12>(nonce), test::hex("02"), *sealed));
  EXPECT_FALSE(chacha20_poly1305_open(fixed<32>(key), fixed<12>(nonce), test::hex("01"), ByteView(*sealed).first(15)));
}

// Packets are built and opened in their own buffer; the in-place forms must give the same bytes as the copying ones,
// and a refused packet must not leave its unauthenticated plaintext behind.
TEST(ChaCha20Poly1305, InPlaceFormsMatchTheCopyingOnesAndWipeARefusedText) {
  const Bytes key(32, 3);
  const Bytes nonce(12, 5);
  const Bytes plaintext = test::hex("000102030405060708090a0b0c0d0e0f1011");
  const auto sealed = chacha20_poly1305_seal(fixed<32>(key), fixed<12>(nonce), test::hex("aa"), plaintext);
  ASSERT_TRUE(sealed);

  Bytes text = plaintext;
  std::array<std::uint8_t, chacha20_poly1305_tag_size> tag{};
  ASSERT_TRUE(chacha20_poly1305_seal_in_place(fixed<32>(key), fixed<12>(nonce), test::hex("aa"), text, tag));
  Bytes joined = text;
  joined.insert(joined.end(), tag.begin(), tag.end());
  EXPECT_EQ(joined, *sealed);

  Bytes opened = text;
  ASSERT_TRUE(chacha20_poly1305_open_in_place(fixed<32>(key), fixed<12>(nonce), test::hex("aa"), opened, tag));
  EXPECT_EQ(opened, plaintext);

  Bytes refused = text;
  tag[0] ^= 1;
  const auto result = chacha20_poly1305_open_in_place(fixed<32>(key), fixed<12>(nonce), test::hex("aa"), refused, tag);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "authentication failed");
  EXPECT_EQ(refused, Bytes(plaintext.size(), 0));
}

// A channel's direction keeps one keyed context for all its messages: each must come out as the one-shot functions
// seal and open it, and a refused message must leave the context fit for the next.
TEST(ChaCha20Poly1305, AKeyedContextServesMessageAfterMessage) {
  const Bytes key(32, 11);
  auto sealer = ChaCha20Poly1305::create(fixed<32>(key));
  auto opener = ChaCha20Poly1305::create(fixed<32>(key));
  ASSERT_TRUE(sealer && opener);
  for (std::uint8_t message = 0; message < 4; ++message) {
    const Bytes nonce(12, message);
    const Bytes associated_data(message, 0xA5);
    const Bytes plaintext(7 + 13 * message, static_cast<std::uint8_t>(0x30 + message));
    const auto expected = chacha20_poly1305_seal(fixed<32>(key), fixed<12>(nonce), associated_data, plaintext);
    ASSERT_TRUE(expected);

    Bytes text = plaintext;
    std::array<std::uint8_t, chacha20_poly1305_tag_size> tag{};
    ASSERT_TRUE(sealer->seal_in_place(fixed<12>(nonce), associated_data, text, tag));
    Bytes joined = text;
    joined.insert(joined.end(), tag.begin(), tag.end());
    EXPECT_EQ(joined, *expected) << "message " << int{message};

    Bytes refused = text;
    auto wrong_tag = tag;
    wrong_tag[message] ^= 0x80;
    EXPECT_FALSE(opener->open_in_place(fixed<12>(nonce), associated_data, refused, wrong_tag));
    EXPECT_EQ(refused, Bytes(text.size(), 0));
    ASSERT_TRUE(opener->open_in_place(fixed<12>(nonce), associated_data, text, tag)) << "message " << int{message};
    EXPECT_EQ(text, plaintext);
  }
}

} // namespace
} // namespace tessaline::crypto
