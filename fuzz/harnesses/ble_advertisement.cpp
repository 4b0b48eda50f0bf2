// Advertisements as the radio hands them over: each message is one sighting (a flags byte: bit 0 lists the app's
// service, bit 1 a scan response, bit 2 no signal strength; an address byte; then the local name), heard 300 ms
// after the one before. Every one goes through the parser and the device table; the compact names that decode
// encode back to the same text.
#include "fuzz/support/fuzz_input.hpp"
#include "transport/ble/advertisement.hpp"
#include "transport/ble/device_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  static const bool quiet = fuzz::silence_logs();
  (void)quiet;
  ble::DeviceTable table;
  ble::SteadyTime now{};
  for (const fuzz::Bytes message : fuzz::split_messages({data, size})) {
    if (message.size() < 2)
      continue;
    platform::AdvertisementSighting raw;
    if ((message[0] & 1) != 0)
      raw.service_uuids.push_back(ble::companion_service_uuid);
    raw.advertisement_type = (message[0] & 2) != 0 ? ble::scan_response_type : 0;
    if ((message[0] & 4) == 0)
      raw.rssi = static_cast<std::int16_t>(-message[1]);
    raw.address = 0xA1B2C3D4E500 | message[1];
    raw.address_type = message[0] >> 6;
    raw.local_name = std::string(fuzz::text_of(message.subspan(2)));

    if (auto peer = ble::decode_compact_peer(raw.local_name))
      fuzz::require(ble::encode_compact_peer(*peer) == raw.local_name, "a compact peer name encodes back");
    if (auto wake = ble::decode_compact_wake(raw.local_name))
      fuzz::require(ble::encode_compact_wake(*wake) == raw.local_name, "a wake token encodes back");
    fuzz::require(!ble::normalize_display_name(raw.local_name).empty(), "a display name is never empty");

    now += std::chrono::milliseconds(300);
    auto sighting = ble::parse_advertisement(raw, now);
    if (!sighting)
      continue;
    fuzz::require(sighting->advertises_service || !sighting->local_name.empty(), "only named or service sightings");
    if (auto listed = table.merge_sighting(*sighting)) {
      fuzz::require(!listed->name.empty(), "a listed device has a name");
      const std::string key = ble::device_key(*listed);
      fuzz::require(key.size() == 16 && key.starts_with("ble:"), "an address key has 12 digits");
    }
    table.drop_stale(now);
  }
  return 0;
}
