#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "transport/protocol/trust_records.hpp"

namespace tessaline::usb {

// A trust frame's payload may not exceed this; the reply may take twice as much.
inline constexpr std::size_t usb_trust_offer_max_bytes = 1'024;
inline constexpr std::size_t usb_trust_reply_max_bytes = 2'048;
inline constexpr std::uint8_t usb_trust_version = 1;
inline constexpr std::size_t usb_trust_model_max_chars = 64;
inline constexpr std::size_t computer_name_max_bytes = 255;
inline constexpr std::string_view usb_trust_host_platform = "windows";

// The iPad's trust message, as sent: strings are kept as received so an offer and its commit can be compared
// byte for byte. Base64 fields are decoded only when the offer is acted on.
struct Offer {
  std::uint8_t version = 0;
  std::string endpoint;
  std::string device_id;          // key deviceID
  std::string signing_public_key; // key signingPublicKey
  std::string nonce;
  std::string model;
  std::uint32_t wake = 0;
  bool committed = false;

  bool operator==(const Offer&) const = default;
};

// One JSON object with the eight keys (unknown keys skipped, a repeated or missing key fails) or an array of the
// eight values in declaration order, with only JSON whitespace around it. Failures carry the reader's text.
Result<Offer> parse_offer(std::span<const std::uint8_t> payload);

// "iPad", or "iPad" followed by digits, a comma and digits; at most 64 characters.
bool is_valid_offer_model(std::string_view model);

// Not empty or blank, at most 255 bytes, and free of C0 and C1 control characters and DEL.
bool is_valid_computer_name(std::string_view name);

// Standard Base64 that decodes to exactly N bytes, or nothing.
template <std::size_t N> std::optional<std::array<std::uint8_t, N>> decode_base64_exact(std::string_view text);

struct TrustReply {
  std::string host_name;
  std::string nonce; // the offer's text, unchanged
  protocol::LocalId peer{};
  protocol::TrustSecret shared_secret{};
  protocol::PeerSigningKey signing_public_key{};
};

// Compact JSON, keys in byte order of their names: hostName, hostPlatform, nonce, peer, sharedSecret,
// signingPublicKey, version. Fails with the encoder's text (a host name that is not UTF-8).
Result<std::string> encode_trust_reply(const TrustReply& reply);

} // namespace tessaline::usb
