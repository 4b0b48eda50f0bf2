#include "transport/ble/device_choice.hpp"

#include <algorithm>

#include "transport/ble/ble_text.hpp"
#include "transport/protocol/trust_rules.hpp"
#include "transport/protocol/wifi_environment.hpp"

namespace tessaline::ble {

namespace {

using protocol::StoredPeer;
using CompactKey = std::vector<std::uint8_t>;

constexpr std::string_view counters_poisoned_text = "poisoned lock: another task failed inside";

std::unexpected<transport::TransportError> trust_failure(std::string message) {
  return std::unexpected(transport::TransportError{transport::TransportError::Trust{std::move(message)}});
}

// The part of a peer id the device advertises: 2 bytes of a wake token, else the 4-byte prefix of form A.
std::optional<CompactKey> compact_key(const DiscoveredDevice& device) {
  if (device.compact_wake)
    return CompactKey(device.compact_wake->begin(), device.compact_wake->begin() + 2);
  if (device.compact_peer)
    return CompactKey(device.compact_peer->peer_prefix.begin(), device.compact_peer->peer_prefix.end());
  return std::nullopt;
}

bool begins_with(const protocol::PeerId& id, const CompactKey& key) {
  return key.size() <= id.size() && std::equal(key.begin(), key.end(), id.begin());
}

// The trusted peer a compact key names: only one peer may begin with it and only one listed device carry it.
const StoredPeer* prefix_peer(const std::optional<CompactKey>& key, std::span<const std::optional<CompactKey>> keys,
                              std::span<const StoredPeer> peers) {
  if (!key)
    return nullptr;
  if (std::count(keys.begin(), keys.end(), key) != 1)
    return nullptr;
  const StoredPeer* found = nullptr;
  for (const StoredPeer& peer : peers) {
    if (!begins_with(peer.peer_id, *key))
      continue;
    if (found != nullptr)
      return nullptr;
    found = &peer;
  }
  return found;
}

// The first trusted peer stored under the device's key, the stable one first.
const StoredPeer* endpoint_peer(const DiscoveredDevice& device, std::span<const StoredPeer> peers) {
  const auto stored_under = [&](const std::string& key) -> const StoredPeer* {
    auto found = std::find_if(peers.begin(), peers.end(), [&](const StoredPeer& p) { return p.endpoint == key; });
    return found == peers.end() ? nullptr : &*found;
  };
  if (device.stable_id)
    if (const StoredPeer* peer = stored_under(*device.stable_id))
      return peer;
  return stored_under(address_key(device.address));
}

} // namespace

std::optional<std::uint8_t> stored_wake_counter(const protocol::Wake& wake) {
  if (!wake.compact && !wake.disconnected)
    return std::nullopt;
  return static_cast<std::uint8_t>(wake.value & 0xFF);
}

TransportResult<std::optional<ChosenCandidate>> choose_device(const ChoiceInputs& inputs, protocol::TrustStore& trust,
                                                              WakeCounters& counters) {
  if ((!inputs.selection && !inputs.settled) || inputs.table.empty())
    return std::optional<ChosenCandidate>{};
  auto peers = trust.peers();
  if (!peers)
    return trust_failure(peers.error().message);
  auto local_id = trust.local_id();
  if (!local_id)
    return trust_failure(local_id.error().message);

  std::vector<std::optional<CompactKey>> keys;
  keys.reserve(inputs.table.size());
  for (const DiscoveredDevice& device : inputs.table)
    keys.push_back(compact_key(device));

  if (inputs.selection) {
    const std::string& selection = *inputs.selection;
    for (std::size_t i = 0; i < inputs.table.size(); ++i) {
      const DiscoveredDevice& device = inputs.table[i];
      const StoredPeer* peer = endpoint_peer(device, *peers);
      if (peer == nullptr)
        peer = prefix_peer(keys[i], keys, *peers);
      const bool named =
          matches_key(device, selection) ||
          (peer != nullptr && (selection == protocol::wifi_endpoint(peer->peer_id) || peer->endpoint == selection));
      if (!named)
        continue;
      ChosenCandidate chosen{device, device_key(device), std::nullopt, std::nullopt, true};
      if (peer != nullptr)
        chosen.peer_id = peer->peer_id;
      return std::optional<ChosenCandidate>(std::move(chosen));
    }
    return std::optional<ChosenCandidate>{};
  }

  auto kept = counters.lock("wake counter");
  if (!kept)
    return trust_failure(std::string(counters_poisoned_text));
  std::optional<ChosenCandidate> candidate;
  std::size_t candidates = 0;
  for (std::size_t i = 0; i < inputs.table.size(); ++i) {
    const DiscoveredDevice& device = inputs.table[i];
    if (!device.compact_wake)
      continue;
    const CompactWake& token = *device.compact_wake;
    const StoredPeer* peer = prefix_peer(keys[i], keys, *peers);
    if (peer == nullptr)
      continue;
    if (!std::equal(token.begin() + 2, token.begin() + 6, local_id->begin()))
      continue;
    if (const StoredPeer* stored = endpoint_peer(device, *peers); stored != nullptr && stored != peer)
      continue;
    const std::string key = device_key(device);
    if (inputs.skipped_keys.contains(key))
      continue;
    const std::uint8_t counter = token[6];
    std::optional<std::uint8_t> last;
    if (auto found = (*kept)->find(peer->peer_id); found != (*kept)->end())
      last = found->second;
    else
      last = stored_wake_counter(peer->wake);
    if (last && !protocol::wake_counter_newer(counter, *last))
      continue;
    ++candidates;
    candidate = ChosenCandidate{device, key, peer->peer_id, counter};
  }
  if (candidates != 1)
    return std::optional<ChosenCandidate>{};
  (**kept)[*candidate->peer_id] = *candidate->directed_wake;
  return candidate;
}

} // namespace tessaline::ble
