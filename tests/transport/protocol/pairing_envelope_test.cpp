/*
 * Pins down the bytes of a Bluetooth pairing envelope: a 70-byte header, 32 bytes of
 * authentication, one length byte and a display name of at most 63 bytes. Messages with
 * recognisable field values are encoded, compared at fixed offsets and decoded again, then damaged
 * in one place to see which error comes back. The decoder refuses bad names while the encoder
 * repairs them, so the refusal cases splice their names in behind the encoder's back.
 */
#include "transport/protocol/pairing_envelope.hpp"

#include <gtest/gtest.h>

namespace tessaline::protocol {
namespace {

using crypto::Bytes;

// Each field counts up from its own base, for example 0x10 to 0x1f for the identity and 0x80 to
// 0x8f for the nonce, so a field that is swapped or shifted by one byte no longer compares equal.
PairingMessage sample_message(bool resume, bool fallback) {
  PairingMessage message;
  message.resume = resume;
  message.pairing_fallback = fallback;
  for (std::size_t i = 0; i < 16; ++i)
    message.identity_id[i] = static_cast<std::uint8_t>(0x10 + i);
  for (std::size_t i = 0; i < 32; ++i)
    message.public_key[i] = static_cast<std::uint8_t>(0x40 + i);
  for (std::size_t i = 0; i < 16; ++i)
    message.nonce[i] = static_cast<std::uint8_t>(0x80 + i);
  // Without resume the authentication keeps its default, because a first pairing has nothing to
  // authenticate with yet.
  if (resume)
    for (std::size_t i = 0; i < 32; ++i)
      message.authentication[i] = static_cast<std::uint8_t>(0xc0 + i);
  return message;
}

// An envelope with a chosen name field, length byte and total size, around a valid header.
Bytes envelope_with_name(const Bytes& name_bytes) {
  Bytes bytes = encode_bluetooth_pairing_envelope("x", sample_message(false, false));
  // Cuts off the length byte and the name "x", leaving the 70 header bytes and 32 authentication
  // bytes. The new length byte always agrees with the name that follows it.
  bytes.resize(102);
  bytes.push_back(static_cast<std::uint8_t>(name_bytes.size()));
  bytes.insert(bytes.end(), name_bytes.begin(), name_bytes.end());
  return bytes;
}

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PairingHeader, LayoutOfTheSeventyBytes) {
  const PairingMessage message = sample_message(true, true);
  const PairingHeader header = encode_pairing_header(message);
  // Four magic bytes, the version at offset 4 and the flags at offset 5, where resume counts 1 and
  // fallback 2, so both together give 3. The identity then fills 6 to 21, the key 22 to 53 and the
  // nonce 54 to 69.
  EXPECT_EQ(Bytes(header.begin(), header.begin() + 6), (Bytes{'T', 'S', 'P', '1', 1, 3}));
  EXPECT_TRUE(std::equal(message.identity_id.begin(), message.identity_id.end(), header.begin() + 6));
  EXPECT_TRUE(std::equal(message.public_key.begin(), message.public_key.end(), header.begin() + 22));
  EXPECT_TRUE(std::equal(message.nonce.begin(), message.nonce.end(), header.begin() + 54));
  EXPECT_EQ(encode_pairing_header(sample_message(true, false))[5], 1);
  EXPECT_EQ(encode_pairing_header(sample_message(false, false))[5], 0);
}

TEST(PairingEnvelope, EncodesAndDecodesBackForEveryValidFlagCombination) {
  // Fallback without resume is left out because its flags value, 2, is refused by the decoder. The
  // length byte counts bytes, not characters: the Kanji name is 6 + 6 = 12 bytes long and gives an
  // envelope of 115.
  const struct {
    bool resume, fallback;
    std::string name;
  } cases[] = {
      {false, false, "Studio PC"}, {true, false, " padded name "}, {true, true, "Kanji \xe6\xbc\xa2\xe5\xad\x97"}};
  for (const auto& c : cases) {
    const PairingMessage message = sample_message(c.resume, c.fallback);
    const Bytes bytes = encode_bluetooth_pairing_envelope(c.name, message);
    ASSERT_EQ(bytes.size(), 103 + c.name.size());
    EXPECT_TRUE(std::equal(message.authentication.begin(), message.authentication.end(), bytes.begin() + 70));
    EXPECT_EQ(bytes[102], c.name.size());
    const auto decoded = decode_bluetooth_pairing_envelope(bytes);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, (BluetoothPairingEnvelope{c.name, message}));
  }
}

TEST(PairingEnvelope, DecodeRefusals) {
  // The name has four bytes, so the envelope is 107 bytes long and offset 102 holds 4. Writing 5
  // there points one byte past the end, and writing 3 leaves one byte over.
  Bytes valid = encode_bluetooth_pairing_envelope("iPad", sample_message(false, false));
  const auto with = [&](std::size_t offset, std::uint8_t value) {
    Bytes bytes = valid;
    bytes[offset] = value;
    return bytes;
  };
  const std::string length_error = "invalid Bluetooth pairing envelope length";
  const std::string name_error = "invalid Bluetooth pairing display name";
  const std::string message_error = "invalid pairing message: invalid pairing message";
  // A 64-byte name agrees with its length byte and with the total, 103 + 64 = 167, yet counts as a
  // length error. An empty name passes the length checks and is refused as a name.
  const struct {
    const char* what;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"102 bytes", Bytes(valid.begin(), valid.begin() + 102), length_error},
      {"empty", Bytes{}, length_error},
      {"magic", with(0, 'X'), message_error},
      {"version 2", with(4, 2), message_error},
      {"version 0", with(4, 0), message_error},
      {"flags 2", with(5, 2), message_error},
      {"flags 4", with(5, 4), message_error},
      {"flags 255", with(5, 255), message_error},
      {"length byte past the end", with(102, 5), length_error},
      {"length byte short of the end", with(102, 3), length_error},
      {"one byte too many",
       [&] {
         Bytes b = valid;
         b.push_back('x');
         return b;
       }(),
       length_error},
      {"167 bytes with length 64", envelope_with_name(Bytes(64, 'a')), length_error},
      {"103 bytes, empty name", envelope_with_name({}), name_error},
      {"three spaces", envelope_with_name(bytes_of("   ")), name_error},
      {"tab and no-break space", envelope_with_name(bytes_of("\t\xc2\xa0")), name_error},
      {"ideographic space", envelope_with_name(bytes_of("\xe3\x80\x80")), name_error},
      {"invalid UTF-8", envelope_with_name(Bytes{'a', 0xff}), name_error},
      {"overlong slash", envelope_with_name(Bytes{0xc0, 0xaf}), name_error},
      {"surrogate", envelope_with_name(Bytes{0xed, 0xa0, 0x80}), name_error},
      {"cut character", envelope_with_name(Bytes{'a', 0xe6, 0xbc}), name_error},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_bluetooth_pairing_envelope(c.bytes);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().text(), c.error) << c.what;
  }
  // The longest name fits exactly.
  EXPECT_TRUE(decode_bluetooth_pairing_envelope(envelope_with_name(Bytes(63, 'a'))));
  // Only names that are blank throughout are refused; spaces around a visible character are kept,
  // not trimmed.
  EXPECT_EQ(decode_bluetooth_pairing_envelope(envelope_with_name(bytes_of(" a "))).value().display_name, " a ");
}

TEST(PairingDisplayName, CutsOnACharacterBoundaryAndFallsBack) {
  std::string two_byte_characters;
  // 32 characters of two bytes make 64, one over the limit. A cut at 63 would split the last one,
  // so 62 bytes remain.
  for (int i = 0; i < 32; ++i)
    two_byte_characters += "\xc3\xa9"; // é
  // The literals with \xff are split in two because a hex escape would otherwise swallow the
  // following letters, which are hex digits too.
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {std::string(70, 'a'), std::string(63, 'a')},
      {two_byte_characters, two_byte_characters.substr(0, 62)},
      {"", "Computer"},
      {"   ", "Computer"},
      {"Studio PC", "Studio PC"},
      {std::string(62, 'a') + "\xe6\xbc\xa2", std::string(62, 'a')},
      // A malformed byte ends the name: what follows could not be decoded by the iPad.
      {"ab\xff"
       "cd",
       "ab"},
      {"\xff"
       "abc",
       "Computer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pairing_display_name(c.name), c.expected) << c.name;
    // The encoder gets the raw name and has to apply the same cut and fallback itself, so that
    // even these names give an envelope that decodes.
    const Bytes bytes = encode_bluetooth_pairing_envelope(c.name, sample_message(false, false));
    EXPECT_EQ(decode_bluetooth_pairing_envelope(bytes).value().display_name, c.expected);
  }
}

} // namespace
} // namespace tessaline::protocol
