#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "transport/protocol/protocol_constants.hpp"

// What a link to the iPad decides for itself. The rules every link shares (the Hello check, the Pong's age, the
// iPad's Revoke, pen back-pressure) are written once beside this table and read a row of it; nothing else of a
// link's session differs in how those rules run.
namespace tessaline::link {

// What a full coordinator queue does to a pen record.
enum class BackPressure : std::uint8_t {
  wait_for_room,          // the reading slows down; no stroke is lost
  drop_when_full,         // every record is offered once and dropped when there is no room
  drop_samples_when_full, // moves and scrolls are dropped, the edges of a stroke wait for room
};

// When a Pong's stamp counts as a round trip. Ages are in the stamp's own unit.
struct PongRule {
  bool echo_of_pending = false;         // it must echo the one Ping still waiting for its answer
  std::uint64_t min_age = 0;            // a stamp from the future is always refused
  std::optional<std::uint64_t> max_age; // none: any age in the past counts
  bool logs_refusals = false;
  bool operator==(const PongRule&) const = default;
};

// What the iPad's own Revoke does on a link that takes it: the peer is forgotten, the coordinator hears whose it
// was, the receiver answers with its own Revoke, and the session ends the way the row says.
enum class RevokeEnding : std::uint8_t {
  not_taken,         // the link has no Revoke from the iPad: such a frame is unexpected
  ends_as_cancelled, // the session ends with the cancelled-pairing error
  closes_in_order,   // the session closes the link and ends without error
};

struct LinkRules {
  std::string_view name; // the log tag
  std::uint16_t hello_version = 0;
  std::chrono::milliseconds hello_limit{0};
  std::chrono::milliseconds activity_limit{0}; // no inbound progress for this long ends the session
  std::chrono::milliseconds ping_interval{0};
  PongRule pong;
  BackPressure back_pressure = BackPressure::wait_for_room;
  RevokeEnding revoke = RevokeEnding::not_taken;
  // A frame that is not the link's at this point ends the session; otherwise it is ignored.
  bool unexpected_frame_ends_session = true;
  // The link reports a session's end only as its next settled state (ready again, failed or idle), with no event
  // of its own: the iPad that was connected over it is gone then.
  bool settled_state_ends_session = false;
  // A pairing that ends without a pairing ends the session with it.
  bool cancelled_pairing_ends_session = false;
  // The link keeps a part of the status of its own (the iPad attached to it, whether it is probed, the link's last
  // error): its failures show there, not as the connection's error.
  bool keeps_own_status = false;
};

inline constexpr std::uint16_t stream_protocol_version = 2;

inline constexpr LinkRules cable_link{
    .name = "usb",
    .hello_version = stream_protocol_version,
    .hello_limit = std::chrono::seconds{5},
    .activity_limit = std::chrono::seconds{25},
    .ping_interval = std::chrono::seconds{5},
    .pong = {.echo_of_pending = true, .min_age = 0, .max_age = 5'000, .logs_refusals = true}, // milliseconds
    .back_pressure = BackPressure::wait_for_room,
    .revoke = RevokeEnding::not_taken,
    .unexpected_frame_ends_session = true,
    .settled_state_ends_session = false, // the cable's own loss ends its session
    .keeps_own_status = true,            // the cabled iPad and the cable's error
};

inline constexpr LinkRules bluetooth_link{
    .name = "bluetooth",
    .hello_version = protocol::bluetooth_protocol_version,
    .hello_limit = std::chrono::seconds{10},
    .activity_limit = std::chrono::seconds{15},
    .ping_interval = std::chrono::seconds{5},
    .pong = {.echo_of_pending = false, .min_age = 1, .max_age = 5'000, .logs_refusals = false}, // milliseconds
    .back_pressure = BackPressure::drop_when_full,
    .revoke = RevokeEnding::ends_as_cancelled,
    .unexpected_frame_ends_session = true,
    .settled_state_ends_session = true,
    .keeps_own_status = false,
};

inline constexpr LinkRules wifi_link{
    .name = "wifi",
    .hello_version = stream_protocol_version,
    .hello_limit = std::chrono::seconds{4},
    .activity_limit = std::chrono::milliseconds{1'500},
    .ping_interval = std::chrono::milliseconds{400},
    // Nanoseconds; the datagram link's liveness limit, far below any age a stamp could reach, is what ends a
    // silent link.
    .pong = {.echo_of_pending = false, .min_age = 0, .max_age = std::nullopt, .logs_refusals = false},
    .back_pressure = BackPressure::drop_samples_when_full,
    .revoke = RevokeEnding::closes_in_order,
    .unexpected_frame_ends_session = false,
    .settled_state_ends_session = true, // its Disconnected or Error
    .cancelled_pairing_ends_session = true,
    .keeps_own_status = false,
};

inline constexpr std::array<const LinkRules*, 3> every_link = {&cable_link, &bluetooth_link, &wifi_link};

} // namespace tessaline::link
