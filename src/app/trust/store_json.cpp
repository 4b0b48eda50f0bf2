/*
 * Converts store data to compact JSON text and back. Writing builds an ordered tree with one
 * function per struct and dumps it; reading runs a JsonReader guided by one field table per
 * struct. The two sides share no list of keys, so a new field must be added to both under the same
 * name and type. It also has to be optional or defaulted in its table if files written without it
 * are to load.
 */
#include "app/trust/store_json.hpp"

#include <nlohmann/json.hpp>

#include "support/json_record.hpp"

namespace tessaline::trust {
namespace {

using protocol::StoreData;
using protocol::StoredPeer;
using protocol::UsbHold;
using protocol::UsbIdentity;
using protocol::Wake;
using Json = nlohmann::ordered_json;

// ---- writing ----

template <std::size_t N> Json byte_array(const std::array<std::uint8_t, N>& bytes) {
  // Bytes are written as plain numbers, so {1, 255} becomes [1,255], the form read_bytes expects.
  Json array = Json::array();
  for (const auto byte : bytes)
    array.push_back(byte);
  return array;
}

// An absent value is written as null and its key stays in the object.
template <std::size_t N> Json optional_bytes(const std::optional<std::array<std::uint8_t, N>>& bytes) {
  return bytes ? byte_array(*bytes) : Json(nullptr);
}

Json wake_json(const Wake& wake) {
  Json out = Json::object();
  // An ordered_json object keeps the order of insertion, so the keys appear in the file in the
  // order of these lines.
  out["value"] = wake.value;
  out["compact"] = wake.compact;
  out["disconnected"] = wake.disconnected;
  return out;
}

Json peer_json(const StoredPeer& peer) {
  Json out = Json::object();
  out["peer_id"] = byte_array(peer.peer_id);
  out["name"] = peer.name;
  out["secret"] = byte_array(peer.secret);
  // Unlike the hold or the seed, an absent endpoint or signing key is left out altogether; the
  // tables read both forms as optional fields.
  if (peer.endpoint)
    out["endpoint"] = *peer.endpoint;
  if (peer.signing_key)
    out["signing_key"] = byte_array(*peer.signing_key);
  out["wake"] = wake_json(peer.wake);
  return out;
}

Json hold_json(const UsbHold& hold) {
  Json out = Json::object();
  out["attachment"] = hold.attachment;
  out["serial"] = hold.serial;
  out["peer"] = optional_bytes(hold.peer);
  return out;
}

Json identity_json(const UsbIdentity& identity) {
  Json out = Json::object();
  out["name"] = identity.name;
  out["peer_id"] = optional_bytes(identity.peer_id);
  return out;
}

Json store_json(const StoreData& data) {
  Json out = Json::object();
  out["local_id"] = byte_array(data.local_id);
  // Created as an array so that a store without peers writes [] and not null.
  Json peers = Json::array();
  for (const auto& peer : data.peers)
    peers.push_back(peer_json(peer));
  out["peers"] = std::move(peers);
  out["usb_hold"] = data.usb_hold ? hold_json(*data.usb_hold) : Json(nullptr);
  // Has to start as an object: without devices a plain Json would be written as null, which
  // read_usb_devices refuses.
  Json devices = Json::object();
  for (const auto& [key, identity] : data.usb_devices)
    devices[key] = identity_json(identity);
  out["usb_devices"] = std::move(devices);
  out["signing_seed"] = optional_bytes(data.signing_seed);
  return out;
}

// ---- reading ----

template <std::size_t N> JsonRead<std::array<std::uint8_t, N>> read_bytes(JsonReader& reader) {
  using Bytes = std::array<std::uint8_t, N>;
  // Static, so that the lambda below can use it without capturing it; each N has its own text.
  static const std::string expected = "an array of length " + std::to_string(N);
  return reader.read_array<Bytes>(expected, [](JsonReader& inner) -> JsonRead<Bytes> {
    Bytes bytes{};
    // Kept across the loop so that next_element can tell the first element from the later ones,
    // which follow a comma.
    bool first = true;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = inner.next_element(first);
      if (!more)
        return std::unexpected(more.error());
      // A short array fails at the first missing index: with N = 16 and 5 bytes given, the error
      // carries 5 and "an array of length 16".
      if (!*more)
        return std::unexpected(invalid_length(i, expected));
      auto byte = read_json_u8(inner);
      if (!byte)
        return std::unexpected(byte.error());
      bytes[i] = *byte;
    }
    return bytes;
  });
}

// Each table is a function-local static, built on first use and then kept, so peer_record can
// refer to this one whatever is called first. The element count in the text is not derived from
// the field list; a new field means changing both.
const JsonRecord<Wake>& wake_record() {
  static const JsonRecord<Wake> record{"struct Wake",
                                       "struct Wake with 3 elements",
                                       UnknownFields::skip,
                                       {json_field("value", &Wake::value, read_json_u32),
                                        json_field("compact", &Wake::compact, read_json_bool),
                                        json_field("disconnected", &Wake::disconnected, read_json_bool)}};
  return record;
}

const JsonRecord<StoredPeer>& peer_record() {
  // A peer without "wake" gets the default, so its absence does not make the store unreadable.
  static const JsonRecord<StoredPeer> record{
      "struct StoredPeer",
      "struct StoredPeer with 6 elements",
      UnknownFields::skip,
      {json_field("peer_id", &StoredPeer::peer_id, read_bytes<protocol::peer_id_size>),
       json_field("name", &StoredPeer::name, read_json_string),
       json_field("secret", &StoredPeer::secret, read_bytes<protocol::trust_secret_size>),
       json_optional_field("endpoint", &StoredPeer::endpoint, read_json_string),
       json_optional_field("signing_key", &StoredPeer::signing_key, read_bytes<protocol::peer_signing_key_size>),
       json_defaulted_field("wake", &StoredPeer::wake, record_kind(wake_record()))},
      ShortArrays::default_optional_tail};
  return record;
}

const JsonRecord<UsbHold>& hold_record() {
  // The 16 is written out here and has to match the array type of UsbHold::peer.
  static const JsonRecord<UsbHold> record{"struct UsbHold",
                                          "struct UsbHold with 3 elements",
                                          UnknownFields::skip,
                                          {json_field("attachment", &UsbHold::attachment, read_json_u32),
                                           json_field("serial", &UsbHold::serial, read_json_string),
                                           json_optional_field("peer", &UsbHold::peer, read_bytes<16>)}};
  return record;
}

const JsonRecord<UsbIdentity>& identity_record() {
  static const JsonRecord<UsbIdentity> record{
      "struct UsbIdentity",
      "struct UsbIdentity with 2 elements",
      UnknownFields::skip,
      {json_field("name", &UsbIdentity::name, read_json_string),
       json_optional_field("peer_id", &UsbIdentity::peer_id, read_bytes<protocol::peer_id_size>)}};
  return record;
}

using UsbDevices = std::map<std::string, UsbIdentity>;

// An object of device keys; a key given twice is refused, as a record's repeated field is.
JsonRead<UsbDevices> read_usb_devices(JsonReader& reader) {
  // Only peeks, so a value of the wrong type is still unread when the error names it. A failed
  // peek is left to read_compound.
  const auto next = reader.peek_whitespace();
  if (next && *next != '{')
    return std::unexpected(reader.peek_invalid_type("a map"));
  return reader.read_compound<UsbDevices>(
      "a map",
      [](JsonReader& inner) -> JsonRead<UsbDevices> {
        UsbDevices devices;
        auto members = inner.for_each_member([&](std::string key) -> JsonRead<void> {
          // Tested before the value is read. Without it, emplace would keep the first entry and
          // silently drop the second.
          if (devices.contains(key))
            return std::unexpected(duplicate_field(key));
          // The key arrives with its colon still unread, so it must be consumed before the value.
          if (auto colon = inner.object_colon(); !colon)
            return std::unexpected(colon.error());
          auto identity = read_record(inner, identity_record());
          if (!identity)
            return std::unexpected(identity.error());
          devices.emplace(std::move(key), std::move(*identity));
          return {};
        });
        if (!members)
          return std::unexpected(members.error());
        return devices;
      },
      [](JsonReader& inner) -> JsonRead<UsbDevices> { return std::unexpected(inner.error("expected value")); });
}

// Hold, devices and seed may be missing from the text; open_trust_store_at fills in a missing
// seed. Unknown keys are skipped, and as StoreData has no place for them, the next save drops them
// from the file.
const JsonRecord<StoreData>& store_record() {
  static const JsonRecord<StoreData> record{
      "struct StoreData",
      "struct StoreData with 5 elements",
      UnknownFields::skip,
      {json_field("local_id", &StoreData::local_id, read_bytes<protocol::peer_id_size>),
       json_field("peers", &StoreData::peers, list_of(record_kind(peer_record()))),
       json_optional_field("usb_hold", &StoreData::usb_hold, record_kind(hold_record())),
       json_defaulted_field("usb_devices", &StoreData::usb_devices, read_usb_devices),
       json_optional_field("signing_seed", &StoreData::signing_seed, read_bytes<protocol::signing_seed_size>)},
      ShortArrays::default_optional_tail};
  return record;
}

} // namespace

Result<std::string> write_store_json(const StoreData& data) {
  try {
    // dump() throws on a string that is not valid UTF-8, such as a bad peer name. Turned into an
    // error here, it stops save_store before either file is written.
    return store_json(data).dump();
  } catch (const nlohmann::json::exception&) {
    return fail("trust store text is not valid UTF-8");
  }
}

// Reads what write_store_json produces; read_store_file marks a failure from here as not_parsed,
// which lets load_store try the backup.
Result<StoreData> read_store_json(std::string_view text) { return parse_json(text, record_kind(store_record())); }

} // namespace tessaline::trust
