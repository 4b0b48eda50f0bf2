/*
 * Builds predictable ids, keys and records from small start numbers, so a test can name the same
 * bytes again without keeping them.
 */
#pragma once

#include <string>

#include <fmt/format.h>

#include "transport/protocol/trust_records.hpp"

// Records with every field in use, shared by the trust store tests.
namespace tessaline::trust::testing {

// Counts up from the start value and wraps after 255, as byte_list does, so both describe the same
// bytes.
template <std::size_t N> std::array<std::uint8_t, N> filled(std::uint8_t first) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i)
    out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

// "[first,first+1,...]" as the file writes a byte string.
inline std::string byte_list(std::size_t count, int first) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i)
    out += fmt::format("{}{}", i ? "," : "", (first + static_cast<int>(i)) & 0xff);
  return out + "]";
}

// The secret starts 100 above the id: peer 1 gets 101 to 132. Optional fields stay unset.
inline protocol::StoredPeer sample_peer(std::uint8_t id, std::string name) {
  protocol::StoredPeer peer;
  peer.peer_id = filled<16>(id);
  peer.name = std::move(name);
  peer.secret = filled<32>(static_cast<std::uint8_t>(id + 100));
  return peer;
}

// The hold and one device point at peer 1, so the links are consistent. Device keys are added out
// of alphabetical order.
inline protocol::StoreData sample_store() {
  protocol::StoreData data;
  data.local_id = filled<16>(0);
  auto full = sample_peer(1, "Ada's iPad \"Pro\"\n");
  full.endpoint = "192.168.1.20:4545";
  full.signing_key = filled<32>(200);
  full.wake = {7, true, false};
  data.peers.push_back(full);
  data.peers.push_back(sample_peer(2, "Zoë"));
  data.usb_hold = protocol::UsbHold{3, "SERIAL-1", filled<16>(1)};
  data.usb_devices["b-device"] = {"USB iPad", filled<16>(1)};
  data.usb_devices["a-device"] = {"Unknown", std::nullopt};
  data.signing_seed = filled<32>(50);
  return data;
}

} // namespace tessaline::trust::testing
