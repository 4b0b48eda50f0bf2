/*
 * Plays the iPad's end of the pairing handshake, driven by the control messages the receiver
 * writes. A request yields handshake keys and a response, a matching confirm turns those keys into
 * a sealed session, and secure frames are handled only once that session exists. Trust secrets are
 * stored under the receiver's identity and outlive a link reset, so a later request can resume.
 * Nothing is sent from here: handlers return an Output with report lines and notifications for the
 * caller to deliver. Text commands change how requests are answered or seal a message of the
 * test's choosing.
 */
#include "tools/ipad-sim/ble_pairing.hpp"

#include <fmt/format.h>

#include "support/crypto/constant_time.hpp"
#include "support/crypto/random_source.hpp"
#include "support/crypto/x25519.hpp"
#include "support/hex.hpp"
#include "transport/protocol/control_kind.hpp"
#include "transport/protocol/pairing_envelope.hpp"
#include "transport/protocol/protocol_constants.hpp"

namespace tessaline::ipad_sim {
namespace {

using protocol::ControlKind;

// Puts the kind byte in front of the payload, the layout control_written() takes apart. An empty
// payload, as with Revoke, gives a one-byte message.
std::vector<std::uint8_t> message(ControlKind kind, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> value(payload.size() + 1);
  value[0] = static_cast<std::uint8_t>(kind);
  std::copy(payload.begin(), payload.end(), value.begin() + 1);
  return value;
}

// The session as the iPad holds it: it seals what the receiver opens and opens what the receiver seals.
protocol::SecureSession ipad_session(const protocol::PairingKeys& keys, const std::array<std::uint8_t, 16>& id) {
  // This is built from the receiver's point of view, so the two directions are swapped below. Each
  // key must move together with its nonce prefix, or the other side could not open the frames.
  protocol::SecureSession receiver = protocol::make_secure_session(keys.session_keys, id);
  protocol::SecureSession ipad;
  ipad.outgoing.key = receiver.incoming.key;
  ipad.outgoing.nonce_prefix = receiver.incoming.nonce_prefix;
  ipad.incoming.key = receiver.outgoing.key;
  ipad.incoming.nonce_prefix = receiver.outgoing.nonce_prefix;
  ipad.peer_id = id;
  return ipad;
}

} // namespace

// Freeing memory does not clear it, so the stored secrets and handshake keys are overwritten
// first.
BlePairingPeer::~BlePairingPeer() {
  for (auto& [id, secret] : trusted_)
    crypto::secure_wipe(secret);
  if (keys_) {
    crypto::secure_wipe(keys_->handshake_key);
    crypto::secure_wipe(keys_->trust_secret);
    crypto::secure_wipe(keys_->session_keys);
  }
}

// Ends the handshake and the sealed session, but keeps the stored trust, the chosen behaviour and
// any claimed identity, so the receiver can resume on the next link.
void BlePairingPeer::link_reset() {
  receiver_message_.reset();
  keys_.reset();
  sealed_.reset();
}

BlePairingPeer::Output BlePairingPeer::control_written(std::span<const std::uint8_t> value) {
  Output output;
  // Reading the kind byte and slicing off the payload both need at least one byte.
  if (value.empty())
    return output;
  const auto kind = protocol::control_kind_from_byte(value[0]);
  const auto payload = value.subspan(1);
  if (kind == ControlKind::PairingRequest)
    return answer_request(payload);
  if (kind == ControlKind::PairingConfirm)
    return answer_confirm(payload);
  if (kind == ControlKind::Revoke) {
    // Only the current link state goes. The stored secret stays until the command "pairing
    // forget".
    link_reset();
    output.reports.push_back("pairing revoked by the receiver");
    return output;
  }
  // A secure frame that arrives before a session exists falls through and returns an empty output,
  // as do kinds not handled here. A frame that fails to open is reported and the session stays.
  if (kind == ControlKind::Secure && sealed_) {
    auto opened = protocol::open_secure_frame(sealed_->incoming, payload);
    if (!opened)
      output.reports.push_back("secure-refused " + opened.error().text());
    else
      output.reports.push_back(
          fmt::format("secure-write {} {}", protocol::control_kind_name(opened->kind), hex_encode(opened->payload)));
  }
  return output;
}

BlePairingPeer::Output BlePairingPeer::answer_request(std::span<const std::uint8_t> payload) {
  Output output;
  // Clearing first means that a request refused further down leaves no older handshake for a
  // confirm to complete.
  link_reset();
  auto decoded = protocol::decode_bluetooth_pairing_envelope(payload);
  if (!decoded) {
    output.reports.push_back("pairing-request refused: " + decoded.error().text());
    return output;
  }
  const protocol::PairingMessage& request = decoded->message;
  output.reports.push_back(fmt::format("pairing-request {} fallback={} name={}", request.resume ? "resume" : "new",
                                       request.pairing_fallback ? 1 : 0, decoded->display_name));
  // The request is still reported, so a test can see that it arrived, but the receiver gets no
  // answer.
  if (behaviour_ == Behaviour::silent)
    return output;
  const auto trusted = trusted_.find(request.identity_id);
  std::optional<protocol::Key32> stored;
  if (request.resume) {
    const bool known = trusted != trusted_.end();
    // The check on known must come first, because the iterator may be the end of the map. The tag
    // shows that the receiver holds the same stored secret.
    const bool proven = known && crypto::constant_time_equal(protocol::resume_request_tag(trusted->second, request),
                                                             request.authentication);
    // The refuse behaviour acts only on resume requests; a new pairing still goes through.
    if (behaviour_ == Behaviour::refuse || !proven) {
      output.reports.push_back("pairing refused the saved trust");
      output.notifications.push_back({true, message(ControlKind::Revoke, {})});
      return output;
    }
    stored = protocol::Key32(trusted->second);
  }

  std::array<std::uint8_t, 32> secret{};
  protocol::PairingMessage response;
  response.resume = request.resume;
  response.identity_id = claimed_id_.value_or(peer_id_);
  // The steps are chained: a failed fill skips both the public key and the nonce, and the single
  // check below handles every failure.
  auto filled = crypto::system_random().fill(secret);
  auto public_key = filled ? crypto::x25519_public_key(secret) : std::unexpected(filled.error());
  if (filled)
    filled = crypto::system_random().fill(response.nonce);
  if (!public_key || !filled) {
    output.reports.push_back("pairing-request refused: no random bytes");
    return output;
  }
  response.public_key = *public_key;
  // The tag is computed from the whole response, so identity, nonce and public key have to be set
  // by now.
  if (stored)
    response.authentication = protocol::resume_response_tag(*stored, request, response);
  auto shared = crypto::x25519_shared_secret(secret, request.public_key);
  // Wiped straight after its last use and before the result is checked, so success and failure
  // both pass through here.
  crypto::secure_wipe(secret);
  if (!shared) {
    output.reports.push_back("pairing-request refused: " + shared.error().message);
    return output;
  }
  // For a new pairing stored is empty; for a resume it brings the earlier trust secret into the
  // keys.
  auto keys = protocol::derive_handshake_keys(*shared, request, response, stored);
  crypto::secure_wipe(*shared);
  if (!keys) {
    output.reports.push_back("pairing-request refused: " + keys.error().text());
    return output;
  }
  // State is saved only after every step has succeeded. answer_confirm() needs both the keys and
  // the request.
  keys_ = std::move(*keys);
  receiver_message_ = request;
  resumed_ = request.resume;
  // A resume relies on the stored secret, so only a new pairing reports a code.
  if (!resumed_)
    output.reports.push_back("pairing-code " + keys_->pairing_code);
  output.notifications.push_back(
      {true, message(ControlKind::PairingResponse, protocol::encode_bluetooth_pairing_envelope(name_, response))});
  return output;
}

BlePairingPeer::Output BlePairingPeer::answer_confirm(std::span<const std::uint8_t> payload) {
  Output output;
  // A confirm without a preceding accepted request is reported and changes nothing.
  if (!keys_ || !receiver_message_) {
    output.reports.push_back("pairing-confirm out of order");
    return output;
  }
  if (!protocol::verify_confirm_tag(*keys_, protocol::PairingSide::Windows, payload)) {
    output.reports.push_back("pairing-confirm refused");
    output.notifications.push_back({true, message(ControlKind::Revoke, {})});
    // After a wrong tag the receiver has to start again with a new request; another confirm would
    // be out of order.
    link_reset();
    return output;
  }
  const auto ack = protocol::confirm_tag(*keys_, protocol::PairingSide::Ipad);
  // Trust is stored only now that the receiver's tag has matched. Pairing again with the same
  // identity replaces the old secret, while a resume leaves it as it was.
  if (!resumed_)
    trusted_[receiver_message_->identity_id] = keys_->trust_secret;
  sealed_ = ipad_session(*keys_, claimed_id_.value_or(peer_id_));
  output.reports.push_back(resumed_ ? "paired resumed" : "paired new");
  output.notifications.push_back({true, message(ControlKind::PairingAck, ack)});
  return output;
}

// Returns nothing on success, otherwise the text of the complaint. There must be at least one
// word, and any first word other than "pairing" is handled as "secure".
std::optional<std::string> BlePairingPeer::command(const std::vector<std::string_view>& words, Output& output) {
  if (words[0] == "pairing") {
    const std::string_view how = words.size() > 1 ? words[1] : std::string_view{};
    if (how == "normal" || how == "refuse" || how == "silent") {
      behaviour_ = how == "normal" ? Behaviour::normal : how == "refuse" ? Behaviour::refuse : Behaviour::silent;
      // Going back to normal also drops a claimed identity; refuse and silent keep it.
      if (how == "normal")
        claimed_id_.reset();
      return std::nullopt;
    }
    if (how == "forget") {
      // From here on a resume request is refused as unknown until the receiver pairs anew.
      trusted_.clear();
      return std::nullopt;
    }
    if (how == "identity") {
      // A missing or surplus word becomes a failed result, so it gets the same message as bad hex
      // or a length other than 16 bytes.
      auto id = words.size() == 3 ? hex_decode(words[2]) : Result<std::vector<std::uint8_t>>(fail("missing"));
      if (!id || id->size() != 16)
        return "pairing identity needs 32 hex digits";
      std::array<std::uint8_t, 16> claimed{};
      std::copy(id->begin(), id->end(), claimed.begin());
      claimed_id_ = claimed;
      return std::nullopt;
    }
    return "pairing needs normal, refuse, silent, forget or identity HEX32";
  }
  // "secure event|control KIND HEX": one sealed message from the iPad.
  if (words.size() < 3 || (words[1] != "event" && words[1] != "control"))
    return "secure needs event or control, a kind and hex bytes";
  if (!sealed_)
    return "no sealed session";
  unsigned kind = 0;
  // The kind has to fit one byte. It is not checked against the known kinds, so a test can also
  // send one that has no name.
  if (std::sscanf(std::string(words[2]).c_str(), "%u", &kind) != 1 || kind > 255)
    return "secure needs a kind from 0 to 255";
  auto payload = hex_decode(words.size() > 3 ? words[3] : std::string_view{});
  if (!payload)
    return "secure needs hex bytes";
  auto sealed = protocol::seal_secure_frame(sealed_->outgoing, static_cast<std::uint8_t>(kind), *payload);
  if (!sealed)
    return "could not seal: " + sealed.error().text();
  // The flag is true for "control" and false for "event"; the pairing answers above all use true.
  output.notifications.push_back({words[1] == "control", message(ControlKind::Secure, *sealed)});
  return std::nullopt;
}

} // namespace tessaline::ipad_sim
