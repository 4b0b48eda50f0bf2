/*
 * Reads the iPad's trust message, checks single values from it and writes the reply's JSON.
 * parse_offer settles only the shape and types of the fields; whether a model, computer name or
 * Base64 value is acceptable is left to the separate checks, which the caller must run itself.
 * Nothing is kept between calls except the field table, built on first use.
 */
#include "transport/usb/usb_trust_offer.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "support/base64.hpp"
#include "support/json_record.hpp"

namespace tessaline::usb {

namespace {

const JsonRecord<Offer>& offer_shape() {
  static const JsonRecord<Offer> shape{
      "struct Offer",
      "struct Offer with 8 elements",
      UnknownFields::skip,
      {json_field("version", &Offer::version, read_json_u8), json_field("endpoint", &Offer::endpoint, read_json_string),
       json_field("deviceID", &Offer::device_id, read_json_string),
       json_field("signingPublicKey", &Offer::signing_public_key, read_json_string),
       json_field("nonce", &Offer::nonce, read_json_string), json_field("model", &Offer::model, read_json_string),
       json_field("wake", &Offer::wake, read_json_u32), json_field("committed", &Offer::committed, read_json_bool)}};
  return shape;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of a run of digits starting at `from`.
std::size_t digit_run(std::string_view text, std::size_t from) {
  // A start at the end of the text gives 0, which is how "iPad14," fails for its missing second
  // number.
  std::size_t end = from;
  while (end < text.size() && is_digit(text[end]))
    ++end;
  return end - from;
}

} // namespace

Result<Offer> parse_offer(std::span<const std::uint8_t> payload) {
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  return parse_json(text, record_kind(offer_shape()));
}

bool is_valid_offer_model(std::string_view model) {
  constexpr std::string_view prefix = "iPad";
  if (model.size() > usb_trust_model_max_chars || !model.starts_with(prefix))
    return false;
  if (model.size() == prefix.size())
    return true;
  const std::size_t major = digit_run(model, prefix.size());
  if (major == 0)
    return false;
  const std::size_t comma = prefix.size() + major;
  if (comma >= model.size() || model[comma] != ',')
    return false;
  const std::size_t minor = digit_run(model, comma + 1);
  // For "iPad14,3" the comma is at 6 and minor is 1, so 6 + 1 + 1 equals the size of 8;
  // "iPad14,3x" has size 9 and fails.
  return minor > 0 && comma + 1 + minor == model.size();
}

bool is_valid_computer_name(std::string_view name) {
  if (name.empty() || name.size() > computer_name_max_bytes)
    return false;
  bool blank = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20, refusing
    // every non-ASCII name.
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F)
      return false;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (byte == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F)
        return false;
    }
    // Only the ASCII space counts as blank: a name of three spaces fails, while a no-break space
    // (C2 A0) is content.
    if (byte != ' ')
      blank = false;
  }
  return !blank;
}

template <std::size_t N> std::optional<std::array<std::uint8_t, N>> decode_base64_exact(std::string_view text) {
  auto bytes = base64_decode(text);
  // The size has to match before the copy, since more than N bytes would run past the end of the
  // array.
  if (!bytes || bytes->size() != N)
    return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// The template's body is visible only in this source file, so each size used elsewhere needs its
// line here, or linking fails.
template std::optional<std::array<std::uint8_t, 16>> decode_base64_exact<16>(std::string_view);
template std::optional<std::array<std::uint8_t, 32>> decode_base64_exact<32>(std::string_view);

Result<std::string> encode_trust_reply(const TrustReply& reply) {
  // nlohmann's object keeps its keys in a std::map, which is byte order of the names: the order the iPad reads.
  nlohmann::json object = {
      {"hostName", reply.host_name},
      {"hostPlatform", usb_trust_host_platform},
      {"nonce", reply.nonce},
      {"peer", base64_encode(reply.peer)},
      {"sharedSecret", base64_encode(reply.shared_secret)},
      {"signingPublicKey", base64_encode(reply.signing_public_key)},
      {"version", usb_trust_version},
  };
  // is_valid_computer_name does not check the encoding, so dump can still throw on a name; the
  // catch turns that into a failed Result.
  try {
    return object.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail("{}", error.what());
  }
}

} // namespace tessaline::usb
