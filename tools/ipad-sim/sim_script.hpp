#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"
#include "tools/ipad-sim/pen_record.hpp"
#include "transport/protocol/control_kind.hpp"

namespace tessaline::ipad_sim {

// What the simulated iPad does after the Hello exchange, one step at a time. The steps say what is sent and
// when; how it travels is the mode's business (only the cable exists so far), so one script serves every mode.
namespace step {
struct DeviceInfo {
  std::string json; // the body, sent as it is
  bool operator==(const DeviceInfo&) const = default;
};
struct Events {
  std::vector<PenRecord> records; // one Events message
  bool operator==(const Events&) const = default;
};
// The USB trust offer, the receiver's reply, and (unless `commit` is false) the commit.
struct Trust {
  std::string endpoint = "production"; // "production" or "lab"; other texts are sent as they are
  bool commit = true;
  std::optional<std::string> model; // else the identity's model
  std::chrono::milliseconds reply_limit{5000};
  bool operator==(const Trust&) const = default;
};
struct Wait {
  std::chrono::milliseconds duration{0};
  bool operator==(const Wait&) const = default;
};
// Waits until the receiver sends a message of this kind (counting only ones that arrive after the step began).
struct Await {
  protocol::ControlKind kind = protocol::ControlKind::Ping;
  std::chrono::milliseconds limit{10'000};
  bool operator==(const Await&) const = default;
};
// Waits until a file exists at `path`: the test that runs the simulator creates it once the receiver is ready for
// what the script sends next.
struct AwaitFile {
  std::string path;
  std::chrono::milliseconds limit{10'000};
  bool operator==(const AwaitFile&) const = default;
};
// Waits for the next line on the simulator's stdin (one that came earlier is taken at once): the test says when
// the iPad goes on.
struct AwaitLine {
  std::chrono::milliseconds limit{10'000};
  bool operator==(const AwaitLine&) const = default;
};
// Any bytes under any frame type, for playing a broken iPad.
struct RawFrame {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> payload;
  bool operator==(const RawFrame&) const = default;
};
struct Close {
  bool operator==(const Close&) const = default;
};
} // namespace step

using ScriptStep = std::variant<step::DeviceInfo, step::Events, step::Trust, step::Wait, step::Await, step::AwaitFile,
                                step::AwaitLine, step::RawFrame, step::Close>;

// The JSON-lines script format of tools/ipad-sim/README.md. Blank lines and lines starting with '#' are
// skipped. Records without a "tick" are numbered on from the previous record (the first is 1). Errors read
// "script line N: ...".
Result<std::vector<ScriptStep>> parse_script(std::string_view text);
Result<std::vector<ScriptStep>> load_script(const std::filesystem::path& path);

// The built-in session: DeviceInfo of a 12.9-inch iPad Pro, then one Pencil stroke in three Events messages:
// HoverEnter and a hovering Move; TipDown and Moves with rising force and changing tilt; falling force,
// TipUp and HoverExit.
std::vector<ScriptStep> default_script();

// The records of the default stroke, in order, ticks 1 to N.
std::vector<PenRecord> default_stroke();

} // namespace tessaline::ipad_sim
