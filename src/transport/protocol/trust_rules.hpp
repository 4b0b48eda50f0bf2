#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "transport/protocol/trust_records.hpp"

// The changes every TrustStore applies, written once so the persistent store and the one kept for the run
// cannot drift apart. Each works on the records it is given and leaves them untouched when it fails.
namespace tessaline::protocol {

// The first stored peer with that id.
StoredPeer* find_peer(std::vector<StoredPeer>& peers, const PeerId& peer_id);
const StoredPeer* find_peer(const std::vector<StoredPeer>& peers, const PeerId& peer_id);

// A re-paired iPad that brought no signing key keeps the stored one only while its secret is the same.
void apply_save_peer(std::vector<StoredPeer>& peers, StoredPeer peer);

// Fails with "peer trust changed during wireless authentication" when `expected` no longer matches.
Result<void> apply_replace_peer(std::vector<StoredPeer>& peers, const StoredPeer& peer,
                                const std::optional<StoredPeer>& expected);

// Drops every peer with the id; returns whether one was there.
bool remove_peers_with_id(std::vector<StoredPeer>& peers, const PeerId& peer_id);
// Drops every USB identity that names the peer; identities without a peer id stay.
void forget_usb_identities_of(std::map<std::string, UsbIdentity>& devices, const PeerId& peer_id);
// The hold stays (its attachment and serial are still true); only its peer goes.
void release_hold_peer(std::optional<UsbHold>& hold, const PeerId& peer_id);

// True when storing `identity` under `device_key` would change nothing.
bool usb_identity_unchanged(const std::map<std::string, UsbIdentity>& devices, std::string_view device_key,
                            const UsbIdentity& identity);

// The wake of a peer while a USB hold names it.
Wake held_wake(const Wake& wake);

// Wake values wrap around, so they are compared as serial numbers: 8-bit for compact wakes, else 32-bit.
// True when the stored wake is compact and lies ahead of the advertised value: the advertisement is older than
// what this PC already saw.
bool wake_ahead(const Wake& stored, std::uint32_t advertised);
// True when the stored wake is not marked disconnected, else when the advertised value is past the stored one
// (8-bit when the stored wake is compact or `eight_bit` is set).
bool wake_newer(const Wake& stored, std::uint32_t advertised, bool eight_bit);
// True when the 8-bit counter lies 1 to 127 steps past the last one seen.
bool wake_counter_newer(std::uint8_t counter, std::uint8_t last);

} // namespace tessaline::protocol
