#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/records/connection_state.hpp"
#include "app/records/status_record.hpp"
#include "app/records/transport_kind.hpp"

namespace tessaline::core {

// Shows a new connection state with its transport. A handshake that starts while no device is shown begins a new
// connection revision; Pairing and Connected show their device; Error records the message and the transport it
// came from; every other state clears what the last session showed. A poisoned lock leaves the record untouched.
void set_visible_transport_state(const records::ConnectionState& state, std::optional<records::TransportKind> transport,
                                 std::optional<records::TransportKind> error_transport, records::SharedStatus& status);

// Starts a new connection revision in `state` with every per-connection field emptied.
void reset_connection_status(records::SharedStatus& status, const records::ConnectionState& state);

// A pairing that waits for the user: the iPad, the code both devices show, the attempt a confirmation must name and
// the Unix time in milliseconds at which the attempt expires. Nothing of an earlier prompt stays.
void show_pairing_prompt(records::SharedStatus& status, std::string device, std::string code, std::string attempt_id,
                         std::uint64_t expires_at_unix_ms);

// The attempt was confirmed on this PC; a confirmation that names another attempt changes nothing.
void mark_pairing_confirmed(records::SharedStatus& status, const std::string& attempt_id);

// Takes the pairing prompt down: every pairing field is emptied.
void end_pairing_prompt(records::SharedStatus& status);
// The id of the iPad on the connected wireless link, the one "forget the connected iPad" forgets; none for the cable.
void show_wireless_device(records::SharedStatus& status, std::optional<std::string> id);

// Whether a pairing prompt is shown for `transport`.
bool pairing_prompt_from(records::SharedStatus& status, records::TransportKind transport);
// Whether any link's pairing prompt is up.
bool pairing_prompt_shown(records::SharedStatus& status);

// How long a pairing prompt may wait for its code.
inline constexpr std::chrono::seconds pairing_prompt_patience{15};

// Whether a pairing prompt shown at `since` is stale at `now`: never within 15 s (15 s exactly included), after
// that only while no pairing code has arrived. A poisoned lock counts as not stale.
bool pairing_prompt_stale(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now,
                          records::SharedStatus& status);

// How long a device selection waits before it is cleared.
inline constexpr std::chrono::milliseconds selection_delay{300};

// now + 300 ms when armed, else none.
std::optional<std::chrono::steady_clock::time_point> selection_deadline(bool armed,
                                                                        std::chrono::steady_clock::time_point now);

// The device's name, or "?" without one.
std::string device_name_or_placeholder(const std::optional<std::string>& name);

} // namespace tessaline::core
