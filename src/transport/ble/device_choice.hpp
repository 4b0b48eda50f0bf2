#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "support/mutex.hpp"
#include "transport/ble/ble_errors.hpp"
#include "transport/ble/device_table.hpp"
#include "transport/protocol/trust_records.hpp"
#include "transport/protocol/trust_store.hpp"

namespace tessaline::ble {

// Without a selection the first device heard is given this long, so a second one heard soon after can still
// make a directed wake ambiguous.
inline constexpr std::chrono::milliseconds choice_settle_time{120};

// The device a discovery round hands to a session.
struct ChosenCandidate {
  DiscoveredDevice device;
  std::string key; // its device key
  std::optional<protocol::PeerId> peer_id;
  std::optional<std::uint8_t> directed_wake; // the wake counter, when the iPad asked for this receiver
  bool selected = false;                     // the user picked it on this PC
  bool operator==(const ChosenCandidate&) const = default;
};

// The last wake counter accepted from each peer during this worker's life. It lives in memory only: a counter read
// from an advertisement nobody authenticated never reaches the trust store from here.
using WakeCounters = Mutex<std::map<protocol::PeerId, std::uint8_t>>;

// The counter a peer's stored wake holds, when it holds one: a compact wake value, or the value a disconnect was
// recorded against. Other stored values are no 8-bit counter and set no floor.
std::optional<std::uint8_t> stored_wake_counter(const protocol::Wake& wake);

struct ChoiceInputs {
  std::span<const DiscoveredDevice> table; // the listed devices, in table order
  const std::optional<std::string>& selection;
  bool settled = false;
  const std::set<std::string>& skipped_keys;
};

// Picks the device to open a session with, or nothing. With a selection: the device it names, by device key, by
// the Wi-Fi endpoint of its trusted peer, or by that peer's stored endpoint. Without one: the single iPad whose wake
// token names this receiver and a trusted peer beyond doubt, with a counter newer than the last one accepted (that
// counter is then noted in `counters`). A trust store that cannot be read fails with the Trust variant.
TransportResult<std::optional<ChosenCandidate>> choose_device(const ChoiceInputs& inputs, protocol::TrustStore& trust,
                                                              WakeCounters& counters);

} // namespace tessaline::ble
